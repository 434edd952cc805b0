/*
 * Builds a "keyboard_string" statement from its "data" text. On each tick it decodes one UTF-8
 * character at the cursor and has the runner type it, reporting done once the cursor reaches the
 * end.
 */
#include "input/ZocTestSendString.h"

#include "app/ZocLog.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocTestRunner.h"

#include <nlohmann/json.hpp>

ZocTestPtr ZocTestSendString::Create(const nlohmann::json& statement, ZocTestRunner& runner, bool&) {
    const auto data = statement.find("data");
    if (data == statement.end() || !data->is_string())
        return nullptr;
    std::string text = data->get<std::string>();
    ZocLog::Application().Debug("keyboard_string created with %zu bytes", text.size());
    return std::make_shared<ZocTestSendString>(runner, std::move(text));
}

bool ZocTestSendString::RunTest() {
    // An empty "data" string types nothing and finishes on its first tick.
    if (mCursor >= mText.size())
        return true;
    char32_t c = 0;
    // DecodeUtf8's result is added to the cursor, so a multi-byte character moves it past all of
    // its bytes.
    mCursor += ZocHidKeyMap::DecodeUtf8(mText.data() + mCursor, mText.size() - mCursor, c);
    mRunner.SendCharacter(c);
    return mCursor >= mText.size();
}
