// Local synchronous channel between a component and its simulator.
//
// Address: a Unix-domain stream socket <dir>/<class>.sock in a per-user
// directory of mode 0700. A message is the text with its terminating NUL; the
// sender blocks until the simulator answers with the handler's result as a
// little-endian signed 32-bit integer. One connection may carry several messages.
#pragma once

#include "link/ChannelSender.h"
#include "link/ChannelServer.h"
#include "link/RuntimeFolder.h"
