#include "media/screentext/ZotScreenText.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

namespace {
constexpr const char* kLanguage = "eng";

bool HasLanguage(const std::string& folder) {
    struct stat st {};
    std::string path = folder + "/" + kLanguage + ".traineddata";
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

ZotScreenText::ZotScreenText(std::string languageFolder) : mFolder(std::move(languageFolder)) {}
ZotScreenText::~ZotScreenText() {
    Unload();
}

void ZotScreenText::Unload() {
    if (mApi) {
        mApi->End();
        mApi.reset();
    }
}

std::string ZotScreenText::FindLanguageFolder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        std::string p(prefix);
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        if (HasLanguage(p))
            return p;
        if (HasLanguage(p + "/tessdata"))
            return p + "/tessdata";
    }
    for (const char* folder :
         {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
          "/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (HasLanguage(folder))
            return folder;
    return {};
}

bool ZotScreenText::Load(std::string& error) {
    if (mApi)
        return true;
    std::string folder = mFolder.empty() ? FindLanguageFolder() : mFolder;
    if (folder.empty() || !HasLanguage(folder)) {
        error = "The English text recognition data (eng.traineddata) was not found. Install the package "
                "tesseract-ocr-eng, or set TESSDATA_PREFIX to the folder that holds it.";
        return false;
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The engine prints its remarks to standard error unless told otherwise.
    if (api->Init(folder.c_str(), kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
        error = "The text recognition engine could not load " + folder + "/" + kLanguage + ".traineddata.";
        return false;
    }
    api->SetVariable("debug_file", "/dev/null");
    api->SetVariable("preserve_interword_spaces", "1");
    api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK); // a screen is one block of lines
    mApi = std::move(api);
    return true;
}

ZotScreenText::Result ZotScreenText::Read(const uint8_t* pixels, int width, int height, int pitch,
                                          ZotScreenTextPrep::Rect region) {
    ZotScreenTextPrep::Image image;
    Result result;
    if (!ZotScreenTextPrep::Prepare(pixels, width, height, pitch, region, image, result.error))
        return result;
    return Read(image);
}

ZotScreenText::Result ZotScreenText::Read(const ZotScreenTextPrep::Image& image) {
    Result result;
    if (image.grey.empty()) { // nothing that looks like text
        result.ok = true;
        return result;
    }
    if (!Load(result.error))
        return result;
    std::string all;
    // Reads rows [top, bottom) of the picture.
    auto readRows = [&](int top, int bottom) {
        mApi->SetImage(image.grey.data() + size_t(top) * size_t(image.width), image.width, bottom - top, 1,
                       image.width);
        mApi->SetSourceResolution(300);
        char* text = mApi->GetUTF8Text();
        if (!text)
            return false;
        all += text;
        if (!all.empty() && all.back() != '\n')
            all += '\n';
        delete[] text;
        return true;
    };
    bool ok = readRows(0, image.height);
    mApi->Clear();
    if (!ok) {
        result.error = "The text recognition engine failed on this picture.";
        return result;
    }
    result.text = Tidy(all);
    result.ok = true;
    return result;
}

std::string ZotScreenText::Tidy(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\r' || line.back() == '\t' || line.back() == '\f'))
            line.pop_back();
        if (!line.empty()) {
            if (!out.empty())
                out += '\n';
            out += line;
        }
        start = end + 1;
    }
    return out;
}
