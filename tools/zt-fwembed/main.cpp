// zt-fwembed OUTPUT.cpp [IMAGE.ufw ...]
// zt-fwembed --make MAJOR.MINOR SKU LENGTH OUTPUT.ufw   (a synthetic image for tests)
//
// Writes the C++ source of ZocFirmwareEmbedded with the given firmware
// images as byte arrays. Every image is checked first, as the application
// checks a file it is asked to flash: both magic pairs and the header
// format, a length that is a nonzero multiple of 256 within the flash, a
// file of exactly header + length bytes and the CRC-32 of the image. One
// bad image fails the build; two images for the same sku do too.
#include "device/firmware/ZocFirmwareImage.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

int MakeImage(char** argv) {
    unsigned major = 0, minor = 0, sku = 0;
    unsigned long length = 0;
    if (std::sscanf(argv[2], "%u.%u", &major, &minor) != 2 || std::sscanf(argv[3], "%u", &sku) != 1 ||
        std::sscanf(argv[4], "%lu", &length) != 1 || major > 0xFFFF || minor > 0xFFFF || sku > 0xFF ||
        length > 0xFFFFFFFFul) {
        std::fprintf(stderr, "zt-fwembed: --make MAJOR.MINOR SKU LENGTH OUTPUT.ufw\n");
        return 2;
    }
    const std::vector<uint8_t> file =
        ZocFirmwareImage::MakeFile(uint16_t(major), uint16_t(minor), uint8_t(sku), uint32_t(length));
    std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
        std::fprintf(stderr, "zt-fwembed: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--make")
        return MakeImage(argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zt-fwembed OUTPUT.cpp [IMAGE.ufw ...]\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Made by zt-fwembed from resources/firmware; do not edit.\n"
        << "#include \"device/firmware/ZocFirmwareEmbedded.h\"\n\nnamespace {\n";
    std::set<int> skus;
    std::vector<size_t> sizes;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        ZocFirmwareImage image;
        const ZocFirmwareImage::Check check = image.Load(path);
        if (check != ZocFirmwareImage::Check::Ok) {
            std::fprintf(stderr, "zt-fwembed: %s: %s\n", path.c_str(), ZocFirmwareImage::Describe(check));
            return 1;
        }
        if (image.Sku() == 0 || !skus.insert(image.Sku()).second) {
            std::fprintf(stderr, "zt-fwembed: %s: sku %d is 0 or carried twice\n", path.c_str(), image.Sku());
            return 1;
        }
        const ZoFirmwareInfo& header = image.Header();
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&header),
                                   reinterpret_cast<const uint8_t*>(&header) + sizeof header);
        bytes.insert(bytes.end(), image.Data().begin(), image.Data().end());
        out << "// " << path << ": version " << image.VersionMajor() << "." << image.VersionMinor()
            << ", sku " << int(image.Sku()) << "\nconst uint8_t kImage" << sizes.size() << "[] = {";
        for (size_t b = 0; b < bytes.size(); ++b)
            out << (b % 24 == 0 ? "\n" : "") << int(bytes[b]) << ",";
        out << "\n};\n";
        sizes.push_back(bytes.size());
    }
    out << "const ZocFirmwareEmbedded::Blob kBlobs[] = {";
    for (size_t i = 0; i < sizes.size(); ++i)
        out << "{kImage" << i << ", sizeof kImage" << i << "},";
    out << "{nullptr, 0}};\n} // namespace\n\n"
        << "size_t ZocFirmwareEmbedded::Count() {\n    return " << sizes.size() << ";\n}\n\n"
        << "ZocFirmwareEmbedded::Blob ZocFirmwareEmbedded::Get(size_t index) {\n"
        << "    return index < Count() ? kBlobs[index] : ZocFirmwareEmbedded::Blob{nullptr, 0};\n}\n";
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::fprintf(stderr, "zt-fwembed: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
