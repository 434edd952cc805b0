#pragma once
#include <memory>
#include <string>

// The virtual serial port: a pseudo-terminal whose slave other programs on
// this machine open to talk to the serial line behind the Tovi (VCommData
// messages both ways). One instance, created at start-up; the session opens
// and closes it.
class ZocVirtualCommPortI {
public:
    virtual ~ZocVirtualCommPortI() = default;

    // Opens the pseudo-terminal and starts copying; true when open (also
    // when it already was).
    virtual bool Open() = 0;
    // Stops copying and closes the pseudo-terminal; safe when not open.
    virtual void Close() = 0;
    virtual bool IsOpened() const = 0;
    // The slave's path while open, otherwise "{not connected}".
    virtual std::string GetDevice() const = 0;

    // The platform's bridge, registered for VCommData on the message channel.
    static std::unique_ptr<ZocVirtualCommPortI> CreateInstance();
};
