/*
 * Runs the simulator with the SCARA model; runSimulator's result is the exit code.
 */
#include "shell/Shell.h"
#include "models/Models.h"

int main(int argc, char** argv) { return corvena::runSimulator(corvena::scaraModel(), argc, argv); }
