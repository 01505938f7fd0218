// cairn-server: the database server as a foreground program (engine/server/host/server_host.h).
#include "engine/server/host/server_host.h"

int main(int argc, char** argv) { return cairn::RunServerProgram(argc, argv); }
