// Arbitrary bytes as a language definition file and as the text files of a language: a system
// text file, and a game text file whose references are substituted from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/text/localization_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const LanguageList list = ParseLanguageDefinition(data, size);
    if (list.ids.size() != list.names.size() ||
        (list.defaultLanguage != 0 && static_cast<size_t>(list.defaultLanguage) >= list.ids.size())) {
        std::abort();
    }
    const CLocalizationFileReader system("system", data, size);
    const CLocalizationFileReader game("game", data, size, &system, kSystemTextToken);
    for (int32_t id = 0; id < 10000; id += 7) {
        for (const uint16_t *text = game.GetText(id); text && *text; ++text) {
        }
    }
    (void)game.HasSameIds(system);
    return 0;
}
