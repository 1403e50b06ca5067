// engine-cli's device commands:
//   devices  each playback output: name, type, supported rates (probed on its hw: device)
//   monitor  prints the device manager's notifications as they come, until interrupted
// Each takes the program's argc/argv (argv[1] being the command) and returns the exit status.
#pragma once

int runDevicesCommand(int argc, char** argv);
int runMonitorCommand(int argc, char** argv);
