// engine-cli's render command:
//   render --offline [--rate-list R1,R2,...] [--max-rate M] [--upsampling 0|1|2] [--volume V] [--fade]
//          [--eq F:GAIN:BW[,F:GAIN:BW...] [--eq-gain DB] [--balance B]] [--surround ROOM [--reverb-blend P]]
//          [--spectrum] [--silent] INPUT... -o OUT.wav|OUT.f32
// Plays the inputs as one queue through the player and the engine's offline output, each next
// source set while the previous one plays, at the output rate the engine chooses for the first
// input and the rate list (default: the first input's rate), forced on the others, and writes
// 32-bit float WAV (RF64 past 4 GiB) or raw float32, stereo interleaved: every frame the inputs
// decode to, resampled where their rate differs. The render ends with the queue; an input that
// ends in a decode error, or a queue shorter than its FLAC inputs' STREAMINFO promises, ends the
// command with one line and status 1, keeping what was rendered. The sound settings reach the graph as the application's
// do, through the player's settings records: --eq turns the equaliser on with one band per
// F:GAIN:BW (Hz, dB, octaves), --eq-gain its global gain (dB) and --balance its balance (−1 ... 1);
// --surround selects the 3D layout with a room type (number or name) and --reverb-blend its wet
// share (percent); --silent sets the player's silent mode. --spectrum renders in real time and prints, one line per bin, the output
// analyser's last report before the end. Takes the program's argc/argv (argv[1] being the
// command) and returns the exit status.
#pragma once

int runRenderCommand(int argc, char** argv);
