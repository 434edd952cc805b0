#pragma once

// The start and stop order of the application's global services: hooks of
// the device layer, the recorder, the session with discovery and its capture
// thread, the message channel, the virtual disk, the main-thread task queue
// with the control socket (its server and what its commands use, made here
// with their dependencies) and the main timer.
class ZocServices {
public:
    // Starts the services in order; true when the main timer started.
    static bool Start();
    // Copies the window geometry into the settings and stops the services in
    // the reverse order; safe to call again.
    static void Stop();
    // Frees the objects the user interface holds (after Stop).
    static void Destroy();
};
