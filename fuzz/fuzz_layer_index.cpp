// A layer index (global_layer.csv) from outside: the engine's row edits (add
// a row, remove rows, rename a facility's fields) and the manager's quick
// installed test, which reads every row's ID. The input's first part gives
// the ID and the facility name; the rest is the index.
#include <cstdint>
#include <string>

#include "core/installed.h"
#include "layer/layer_index.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [head, body] = fuzz_support::Split(data, size);
    const std::size_t lf = head.find('\n');
    const std::string id = head.substr(0, lf);
    const std::string facility = lf == std::string::npos ? "airbase_single_1" : head.substr(lf + 1);
    const std::string index = fuzz_support::WriteInput(
        "global_layer.csv", reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    quarvel::ReadLayerIndexIds(index);
    const std::string first = body.substr(0, body.find('\n'));
    layer::RowField(first, layer::kIndexIdField);
    layer::RowBelongsTo(first, id);
    layer::FacilityFields(facility);
    (void)layer::ReplaceFacilityFields(index, id, layer::FacilityFields(facility));
    (void)layer::AddCSV(index, facility, "France", "Paris", "Example Field", id, 49.0097, 2.5478, 100, 90);
    (void)layer::AddCSV(index, "airbase_single_1", "England", "London", "Heathrow", "D1", -51.5, -0.45,
                  -25, 270);
    (void)layer::RemoveCSV(index, "D1");
    (void)layer::RemoveCSV(index, id);
    quarvel::ReadLayerIndexIds(index);
    return 0;
}
