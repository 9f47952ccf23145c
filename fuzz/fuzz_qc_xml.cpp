// The quick-combat list edited in memory as XML: the input's first part
// holds country, town and ID, one per line; the rest is the list. Every edit
// that succeeds leaves a well-formed list; an airbase just added can be
// removed again; a refused edit leaves the list as it was. A batch's edit of
// the list (additions held back and written in one pass) leaves the bytes and
// outcomes the same additions leave one after another.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "layer/qc_locations.h"
#include "layer/xml_layout.h"
#include "support.h"

namespace {

void MustReadAsXml(const std::string& list) {
    layer::XmlLayout xml;
    if (!xml.Parse(list)) std::abort();
}

// Runs an edit; on success the list must be well-formed, on refusal unchanged.
template <class F>
bool Edit(std::string& list, F&& edit) {
    const std::string before = list;
    const layer::Status s = edit(list);
    if (!s) {
        if (list != before) std::abort();
        return false;
    }
    MustReadAsXml(list);
    return true;
}

// The additions of a batch: into the input's country and town, a second
// airbase there, one into a city of another country, and the input's ID
// again; with the list asked for halfway through or only at the end.
void BatchMatchesOneAtATime(const std::string& list, const std::vector<std::string>& v, bool askHalfway) {
    struct Addition {
        std::string country, town, id;
        double lat, lon;
    };
    const Addition additions[] = {{v[0], v[1], v[2], 49.0097, 2.5478},
                                  {v[0], v[1], "QV_SECOND", 49.5, 2.5},
                                  {"England", "London", "D1", -33.5, -179.25},
                                  {"England", v[1], "D2", 51.5, -0.1},
                                  {v[0], "Elsewhere", v[2], 48.0, 2.0}};
    std::string single = list;
    layer::QuickCombatEdit batch(list);
    int n = 0;
    for (const Addition& a : additions) {
        const bool one = layer::AddQCLocationText(single, a.country, a.town, a.id, "CFS3Europe", a.lat, a.lon).ok();
        const bool held = batch.Add(a.country, a.town, a.id, "CFS3Europe", a.lat, a.lon).ok();
        if (one != held) std::abort();
        if (askHalfway && ++n == 2 && batch.Text() != single) std::abort();
    }
    if (batch.Text() != single) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [head, list] = fuzz_support::Split(data, size);
    const auto v = fuzz_support::Lines(head, 3);
    layer::XmlLayout xml;
    const bool wellFormed = xml.Parse(list).ok();
    BatchMatchesOneAtATime(list, v, (size & 1) != 0);
    const bool added = Edit(list, [&](std::string& l) {
        return layer::AddQCLocationText(l, v[0], v[1], v[2], "CFS3Europe", 49.0097, 2.5478);
    });
    if (added && !wellFormed) std::abort();  // only a well-formed list is edited
    const bool removed = Edit(list, [&](std::string& l) { return layer::RemoveQCLocationText(l, v[1], v[2]); });
    if (added && !removed) std::abort();
    Edit(list, [&](std::string& l) { return layer::RemoveQCCountryText(l, v[0]); });
    Edit(list, [&](std::string& l) {
        return layer::AddQCLocationText(l, "England", "London", "D1", "", -33.5, -179.25);
    });
    Edit(list, [&](std::string& l) { return layer::RemoveQCLocationText(l, "London", "D1"); });
    return 0;
}
