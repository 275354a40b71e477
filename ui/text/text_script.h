// The script classes of the text pipeline: "CTextRenderer*" (the global "CTextRenderer") and
// "CLocalizationManager*" (the global "CLocalizationManager", with its "Languages" table).
#pragma once

struct scr_State;
class CLocalizationManager;
class CTextRenderer;

namespace text_script {

void BindTextRenderer();
void BindLocalizationManager();

// Publishes the object (made as a singleton) as its global (nothing without a script state), and withdraws it.
void PublishTextRenderer(CTextRenderer *renderer);
void PublishLocalizationManager(CLocalizationManager *manager);
void RemoveGlobal(const char *name);

}  // namespace text_script
