#pragma once
// GTK 3 for the file pickers and message dialogs, shared by both.

// Starts GTK once per process (the first call decides); false when it cannot
// start, as without a display. GTK never touches the process locale.
bool StartGtk();

// Lets GTK finish closing a dialog before control goes back to SDL.
void DrainGtkEvents();
