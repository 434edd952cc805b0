#pragma once
#include <cstddef>
#include <cstdint>

// The firmware images carried inside the program, made at build time from
// resources/firmware/*.ufw by zt-fwembed, which refuses any file that is
// not a well-formed image (magics, length, CRC-32). Without such files the
// list is empty and no update from the program is offered.
class ZocFirmwareEmbedded {
public:
    struct Blob {
        const uint8_t* data;
        size_t size;
    };
    static size_t Count();
    static Blob Get(size_t index);
};
