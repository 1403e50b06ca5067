// engine-cli's play command:
//   play [--device NAME] INPUT...
// Plays the inputs as one queue through the player, each next source set while the previous one
// plays, to the named ALSA PCM (its rates probed on it) or else to the current device as the
// application would (an ALSA output while the device manager reports a device, the null output
// without one). Prints the device, output rate and sample format whenever the output opens,
// returns when the queue has played out; an interrupt (Ctrl-C) or termination stops playback and
// the device in order. Takes the program's argc/argv (argv[1] being the command) and returns the
// exit status.
#pragma once

int runPlayCommand(int argc, char** argv);
