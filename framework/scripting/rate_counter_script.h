// The script class "CRateCounter*": the rate counter's frames and logic ticks of the last
// period, as "GetFPS" and "GetLPS". The game creates no rate counter, so scripts find the
// class but no object unless one is published.
#pragma once

class CRateCounterScript {
public:
    // Script type names.
    static const char *GetScriptTypeName() { return "CRateCounter*"; }
    static const char *GetGlobalName() { return "CRateCounter"; }

    // Binding.
    static void BindScript();

    // Publishes the existing rate counter as the global "CRateCounter" (nothing when there is
    // none) and takes it away again; the counter's owner calls them around its life.
    static void PublishInstance();
    static void RemoveInstance();
};
