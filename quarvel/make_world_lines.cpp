// Build tool: reads a world-atlas TopoJSON file (objects "land" and
// "countries") and writes world_lines.cpp, the map's table of lines: each arc
// of the land outline a coastline, each other arc of a country a border.
// Usage: make_world_lines INPUT.json OUTPUT.cpp
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Every arc index a geometry (Polygon, MultiPolygon or a collection) uses.
void CollectArcs(const QJsonValue& arcs, std::set<int>& into) {
    if (arcs.isDouble()) {
        const int i = arcs.toInt();
        into.insert(i < 0 ? ~i : i);
        return;
    }
    for (const QJsonValue& v : arcs.toArray()) CollectArcs(v, into);
}

void CollectObject(const QJsonObject& object, std::set<int>& into) {
    if (object.contains("geometries"))
        for (const QJsonValue& g : object["geometries"].toArray()) CollectObject(g.toObject(), into);
    if (object.contains("arcs")) CollectArcs(object["arcs"], into);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_world_lines INPUT.json OUTPUT.cpp\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    QJsonParseError error;
    const QJsonObject topology = QJsonDocument::fromJson(in.readAll(), &error).object();
    const QJsonObject objects = topology["objects"].toObject();
    const QJsonArray scale = topology["transform"].toObject()["scale"].toArray();
    const QJsonArray translate = topology["transform"].toObject()["translate"].toArray();
    if (error.error != QJsonParseError::NoError || !objects.contains("land") ||
        !objects.contains("countries") || scale.size() != 2 || translate.size() != 2) {
        std::fprintf(stderr, "%s: not a world-atlas TopoJSON file\n", argv[1]);
        return 1;
    }
    std::set<int> land, countries;
    CollectObject(objects["land"].toObject(), land);
    CollectObject(objects["countries"].toObject(), countries);

    const QJsonArray arcs = topology["arcs"].toArray();
    std::vector<long> table;  // longitude, latitude, ...
    std::string lines;
    std::size_t pointCount = 0, lineCount = 0;
    for (int a = 0; a < arcs.size(); ++a) {
        const bool coast = land.count(a) != 0;
        if (!coast && countries.count(a) == 0) continue;
        // Quantized, delta-encoded positions; consecutive points that fall on
        // one unit of the table are kept once. A step across the date line
        // (half the world in longitude) starts a new line.
        long x = 0, y = 0, lastX = 1 << 20, lastY = 1 << 20;
        std::size_t first = pointCount;
        auto endLine = [&] {
            if (pointCount - first < 2) {
                pointCount = first;  // a line of one point draws nothing
                table.resize(2 * first);
                return;
            }
            lines += "{" + std::to_string(first) + "," + std::to_string(pointCount - first) + "," +
                     (coast ? "0" : "1") + "},\n";
            ++lineCount;
        };
        for (const QJsonValue& p : arcs[a].toArray()) {
            x += p.toArray()[0].toInteger();
            y += p.toArray()[1].toInteger();
            const double lon = static_cast<double>(x) * scale[0].toDouble() + translate[0].toDouble();
            const double lat = static_cast<double>(y) * scale[1].toDouble() + translate[1].toDouble();
            const long ux = std::lround(lon * 180), uy = std::lround(lat * 180);
            if (ux == lastX && uy == lastY) continue;
            if (lastX != (1 << 20) && std::labs(ux - lastX) > 180 * 180) {
                endLine();
                first = pointCount;
            }
            lastX = ux;
            lastY = uy;
            table.push_back(ux);
            table.push_back(uy);
            ++pointCount;
        }
        endLine();
    }
    std::string points;
    for (std::size_t i = 0; i < table.size(); ++i)
        points += std::to_string(table[i]) + (i % 16 == 15 ? ",\n" : ",");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// Written by make_world_lines from world-atlas (Natural Earth, public domain).\n"
                 "#include \"quarvel/world_lines.h\"\nnamespace quarvel::map {\n"
                 "const std::int16_t kWorldPoints[] = {\n%s};\n"
                 "const std::size_t kWorldPointCount = %zu;\n"
                 "const WorldLine kWorldLines[] = {\n%s};\n"
                 "const std::size_t kWorldLineCount = %zu;\n}\n",
                 points.c_str(), pointCount, lines.c_str(), lineCount);
    return std::fclose(out) == 0 ? 0 : 1;
}
