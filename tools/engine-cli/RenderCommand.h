// engine-cli's render command:
//   render --offline [--rate-list R1,R2,...] [--max-rate M] [--upsampling 0|1|2] [--volume V] [--fade]
//          INPUT... -o OUT.wav|OUT.f32
// Plays the inputs as one queue through the player and the engine's offline output, each next
// source set while the previous one plays, at the output rate the engine chooses for the rate
// list (default: the first input's rate), and writes 32-bit float WAV or raw float32, stereo
// interleaved, exactly as long as the inputs. Takes the program's argc/argv (argv[1] being the
// command) and returns the exit status.
#pragma once

int runRenderCommand(int argc, char** argv);
