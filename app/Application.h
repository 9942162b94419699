#pragma once
// The launcher's entry sequence: the application object, the background window
// MainForm, then the foreground window MainFormFG, then the message loop.

// Runs the launcher; the command line is not read. Returns the exit code (0).
int runLauncher(int argc, char** argv);
