// A simulated Tovi's camera or audio stream as arbitrary bytes: the producer
// writes the whole object, header and slots, and may rewrite it while it is
// read. The reader must refuse or read it without touching a byte outside it.
//
// Input: one byte of flags (bit 0: audio, bit 1: newest only), then the object.
#include "sim/ZotSimMediaReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const size_t objectSize = size - 1;
    // Exactly the object's size, so a read past its end is caught.
    std::unique_ptr<uint8_t[]> object(new uint8_t[objectSize ? objectSize : 1]);
    std::memcpy(object.get(), data + 1, objectSize);
    const auto kind = (flags & 1) ? ZotSimMedia::Kind::Audio : ZotSimMedia::Kind::Video;

    ZotSimMediaReader reader;
    std::string error;
    if (!reader.Attach(object.get(), objectSize, kind, error))
        return 0;
    auto* header = reinterpret_cast<ZotSimMedia::Header*>(object.get());
    volatile uint8_t sink = 0;
    auto consume = [&](const ZotSimMediaReader::View& view) {
        for (uint32_t i = 0; i < view.size; ++i)
            sink = sink + view.data[i];
    };
    // The producer advances and rewrites its header between reads: the
    // reader must keep to what it checked at open.
    for (int round = 0; round < 16; ++round) {
        reader.Read(consume, (flags & 2) != 0);
        header->lastSeq.store(header->lastSeq.load() + 1);
        if (round == 4) {
            header->kind ^= 3;
            header->slotCount = ~header->slotCount;
            header->slotStride = ~header->slotStride;
            header->slotsOffset = ~header->slotsOffset;
            header->maxWidth = ~header->maxWidth;
            header->framesPerBlock = ~header->framesPerBlock;
        }
    }
    (void)reader.RequestState(reader.RequestFormat(640, 480, 30));
    (void)reader.GetState();
    return 0;
}
