// Build-time generator: turns the model-table rows and model names of tolvane/adapters/data into C++ constants.
//
//   ModelTableGen OUT.cpp OUT.h names=FILE table:SYMBOL=FILE ...
//
// Table files hold one row per line, fields separated by '|':
//   base|TEXT                                       family base model (converged tables only, first)
//   key|VENDOR|DEVICE|SUBVENDOR|SUBSYS|MODEL|FAMILY|DESCRIPTION|BASE
//   key.dual|... key.single|...                     keyed row split by the dual-channel flag
//   default|DEVICE|MODEL|FAMILY|DESCRIPTION|BASE    function default row (device id alone)
//   any|MODEL|FAMILY|DESCRIPTION|BASE               catch-all; any.dual / any.single when split
// BASE is empty in tables that have a family base model. The names file holds SYMBOL|TEXT lines.
// Lines starting with '#' and empty lines are skipped. Any fault stops the build with the file and line.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr size_t kModelMax = 79;   // copied into the adapter record's 80-byte model field
constexpr size_t kTextMax = 254;   // family texts and descriptions

[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    std::cerr << where << ": " << what << "\n";
    std::exit(1);
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '|') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

void CheckText(const std::string& where, const std::string& text, size_t max, bool mayBeEmpty)
{
    if (text.empty() && !mayBeEmpty)
        Fail(where, "empty text");
    if (text.size() > max)
        Fail(where, "text longer than " + std::to_string(max) + ": " + text);
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E)
            Fail(where, "text holds a character outside printable ASCII");
    }
}

unsigned ParseId(const std::string& where, const std::string& s)
{
    if (s.size() != 6 || s.compare(0, 2, "0x") != 0)
        Fail(where, "id must be written 0xHHHH: " + s);
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str() + 2, &end, 16);
    if (*end != '\0' || v == 0)
        Fail(where, "bad id: " + s);
    return static_cast<unsigned>(v);
}

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

struct Row {
    std::string kind;  // Keyed, FunctionDefault, CatchAll
    int dual = -1;
    unsigned vendor = 0, device = 0, subVendor = 0, subsys = 0;
    std::string model, family, description, base;
    bool hasBase = false;
};

struct Table {
    std::string symbol;
    std::string familyBase;
    std::vector<Row> rows;
};

std::vector<std::pair<std::string, std::vector<std::string>>> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        Fail(path, "cannot be read");
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        out.emplace_back(path + ":" + std::to_string(n), Split(line));
    }
    return out;
}

Table ReadTable(const std::string& symbol, const std::string& path)
{
    Table t;
    t.symbol = symbol;
    int stage = 0;  // 0 keyed, 1 defaults, 2 catch-all, 3 after an unsplit catch-all
    std::set<std::tuple<unsigned, unsigned, unsigned, unsigned, int>> keys;
    std::set<unsigned> defaults;
    std::set<int> catchAlls;
    bool first = true;
    for (const auto& line : ReadLines(path)) {
        // Named references, not a structured binding: lambdas below capture them.
        const std::string& where = line.first;
        const std::vector<std::string>& f = line.second;
        const std::string& kind = f[0];
        auto need = [&](size_t n) {
            if (f.size() != n)
                Fail(where, kind + " row needs " + std::to_string(n) + " fields, has " + std::to_string(f.size()));
        };
        if (kind == "base") {
            need(2);
            if (!first)
                Fail(where, "the family base model comes first");
            CheckText(where, f[1], kModelMax, false);
            t.familyBase = f[1];
            first = false;
            continue;
        }
        first = false;
        Row r;
        size_t textAt = 0;
        if (kind == "key" || kind == "key.dual" || kind == "key.single") {
            need(9);
            if (stage != 0)
                Fail(where, "keyed rows come before default and catch-all rows");
            r.kind = "Keyed";
            r.dual = kind == "key" ? -1 : (kind == "key.dual" ? 1 : 0);
            r.vendor = ParseId(where, f[1]);
            r.device = ParseId(where, f[2]);
            r.subVendor = ParseId(where, f[3]);
            r.subsys = ParseId(where, f[4]);
            // An unsplit key clashes with either split form of the same key.
            for (int d : {-1, 0, 1}) {
                if ((r.dual == -1 || d == -1 || d == r.dual) &&
                    keys.count({r.vendor, r.device, r.subVendor, r.subsys, d}))
                    Fail(where, "key listed twice");
            }
            keys.insert({r.vendor, r.device, r.subVendor, r.subsys, r.dual});
            textAt = 5;
        } else if (kind == "default") {
            need(6);
            if (stage > 1)
                Fail(where, "default rows come before the catch-all");
            stage = 1;
            r.kind = "FunctionDefault";
            r.device = ParseId(where, f[1]);
            if (!defaults.insert(r.device).second)
                Fail(where, "default row listed twice");
            textAt = 2;
        } else if (kind == "any" || kind == "any.dual" || kind == "any.single") {
            need(5);
            if (stage == 3)
                Fail(where, "nothing follows the catch-all");
            stage = kind == "any" ? 3 : 2;
            r.kind = "CatchAll";
            r.dual = kind == "any" ? -1 : (kind == "any.dual" ? 1 : 0);
            if (!catchAlls.insert(r.dual).second || (r.dual == -1 && !catchAlls.empty() && catchAlls.size() > 1))
                Fail(where, "catch-all listed twice");
            textAt = 1;
        } else {
            Fail(where, "unknown row kind: " + kind);
        }
        r.model = f[textAt];
        r.family = f[textAt + 1];
        r.description = f[textAt + 2];
        r.base = f[textAt + 3];
        CheckText(where, r.model, kModelMax, false);
        CheckText(where, r.family, kTextMax, false);
        CheckText(where, r.description, kTextMax, false);
        CheckText(where, r.base, kModelMax, true);
        r.hasBase = !r.base.empty();
        if (t.familyBase.empty() != r.hasBase)
            Fail(where, t.familyBase.empty() ? "row needs a base model" : "the family base model stands for the row's");
        t.rows.push_back(r);
    }
    // A table must answer every request of its family: it ends with its catch-all(s).
    if (stage < 2 || (stage == 2 && catchAlls.size() != 2))
        Fail(path, "table does not end with a complete catch-all");
    return t;
}

bool IsIdentifier(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0]))))
        return false;
    for (unsigned char c : s) {
        if (!std::isalnum(c) && c != '_')
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: ModelTableGen OUT.cpp OUT.h names=FILE table:SYMBOL=FILE ...\n";
        return 2;
    }
    const std::string outCpp = argv[1], outH = argv[2];
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<Table> tables;
    std::set<std::string> symbols;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("names=", 0) == 0) {
            for (const auto& [where, f] : ReadLines(a.substr(6))) {
                if (f.size() != 2 || !IsIdentifier(f[0]))
                    Fail(where, "expected SYMBOL|TEXT");
                CheckText(where, f[1], kModelMax, false);
                if (!symbols.insert(f[0]).second)
                    Fail(where, "symbol listed twice: " + f[0]);
                names.emplace_back(f[0], f[1]);
            }
        } else if (a.rfind("table:", 0) == 0 && a.find('=') != std::string::npos) {
            const std::string sym = a.substr(6, a.find('=') - 6);
            if (!IsIdentifier(sym))
                Fail(a, "bad table symbol");
            tables.push_back(ReadTable(sym, a.substr(a.find('=') + 1)));
        } else {
            Fail(a, "unknown argument");
        }
    }

    std::ostringstream h;
    h << "// Generated from tolvane/adapters/data by ModelTableGen. Do not edit.\n#pragma once\n\n";
    for (const auto& [sym, text] : names)
        h << "inline constexpr char kName" << sym << "[] = " << Quote(text) << ";\n";

    std::ostringstream c;
    c << "// Generated from tolvane/adapters/data by ModelTableGen. Do not edit.\n#include \"ModelTableData.h\"\n\n";
    for (const auto& t : tables) {
        c << "static constexpr ModelRow k" << t.symbol << "Rows[] = {\n";
        for (const auto& r : t.rows) {
            char ids[96];
            std::snprintf(ids, sizeof ids, "0x%04X, 0x%04X, 0x%04X, 0x%04X", r.vendor, r.device, r.subVendor,
                          r.subsys);
            c << "    {RowKind::" << r.kind << ", " << r.dual << ", " << ids << ",\n     " << Quote(r.model)
              << ",\n     " << Quote(r.family) << ",\n     " << Quote(r.description) << ",\n     "
              << (r.hasBase ? Quote(r.base) : "nullptr") << "},\n";
        }
        c << "};\n";
        c << "extern const ModelTable k" << t.symbol << "Table;\n";
        c << "const ModelTable k" << t.symbol << "Table = {"
          << (t.familyBase.empty() ? "nullptr" : Quote(t.familyBase)) << ", k" << t.symbol << "Rows};\n\n";
    }

    auto write = [](const std::string& path, const std::string& text) {
        // Leave an unchanged output alone so that dependants do not rebuild.
        std::ifstream old(path);
        if (old) {
            std::stringstream cur;
            cur << old.rdbuf();
            if (cur.str() == text)
                return;
        }
        std::ofstream out(path, std::ios::trunc);
        out << text;
        if (!out)
            Fail(path, "cannot be written");
    };
    write(outH, h.str());
    write(outCpp, c.str());
    return 0;
}
