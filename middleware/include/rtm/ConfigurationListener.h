// Listener types of configuration changes (declared with the admin).
#ifndef RTM_CONFIGURATIONLISTENER_H
#define RTM_CONFIGURATIONLISTENER_H

#include <rtm/ConfigAdmin.h>

#endif
