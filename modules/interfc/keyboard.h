// The console keyboard and the user's request to stop a computation. The
// console layer works on standard input: a poll that returns at once and a
// one-key read without echo. Both leave the terminal settings as they found
// them, and both see no key (0) when standard input is not a terminal or the
// process runs in the background of its terminal.
#pragma once

// 1 when a key is waiting on the console, else 0. Never waits, reads nothing.
int KeyWaiting();
// Reads one key code without echo, waiting for a key if none is there. Returns
// the code (1 to 255, or 0 for a NUL key), or 0 when there is no console or its
// input has ended.
int ReadKey();

// 1 when a key was waiting and it was Escape (code 27), else 0. A waiting key is
// consumed whatever it was; without a waiting key nothing is read.
int ExitRequested();
// Stores whether long computations shall act on ExitRequested; returns it.
int SetExitRequestHonored(int setting);
// The stored setting (initially 0).
int ExitRequestHonored();

extern int ExitRequestHonoredStatus;
