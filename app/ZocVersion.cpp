/*
 * Defines the application's fixed version 1.2.0 and two firmware version records that start empty.
 * The constructors fill each version's printable text once, at construction. IsFirmwareLessThan
 * compares the connected Tovi's last reported firmware against a wanted major.minor.
 */
#include "app/ZocVersion.h"

#include "app/ZocGlobals.h"

#include <cstdio>

ZocVersion ZocVersion::AppVersion(1, 2, 0);
ZocLockedRecord<ZocVersion> ZocVersion::FirmwareVersion;
ZocLockedRecord<ZocVersion> ZocVersion::AvFirmwareVersion;

ZocVersion::ZocVersion(int major, int minor, int patch) : major(major), minor(minor), patch(patch) {
    if (major != 0 || minor != 0)
        std::snprintf(text, sizeof(text), "%d.%d.%d", major, minor, patch);
}

ZocVersion::ZocVersion(int major, int minor) : major(major), minor(minor) {
    if (major != 0 || minor != 0)
        std::snprintf(text, sizeof(text), "%d.%d", major, minor);
}

ZocVersion::ZocVersion(char major, char minor) : major(Base36Digit(major)), minor(Base36Digit(minor)) {
    std::snprintf(text, sizeof(text), "%d.%d", this->major, this->minor);
}

int ZocVersion::Base36Digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 0;
}

// Worked example: a reported firmware of 1.24 checked against 1.25 gives true, while checked
// against 1.24 it gives false, because equal is not less.
bool ZocVersion::IsFirmwareLessThan(int major, int minor) {
    // Packed record fields: copy them out before comparing.
    const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
    int currentMajor = info.firmwareVersionMajor;
    int currentMinor = info.firmwareVersionMinor;
    return currentMajor < major || (currentMajor == major && currentMinor < minor);
}
