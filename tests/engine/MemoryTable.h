/*
 * Plays the part of a database table by holding each record as a map from upper-case column name
 * to a variant, beside one map of column kinds that the records share. A test lays out the
 * columns, appends a record, which becomes the current one, and fills it directly; reads and
 * writes then go to the current record. The SetField functions work only between Edit and Post,
 * while direct access ignores that state. The analysis set-up is handed a RecordScores value built
 * from the current record, and stored results come back through one Edit, a run of field writes
 * and one Post.
 */
#pragma once
// In-memory skeleton records for the engine tests: records of named columns
// (case ignored) with integer, real or text values, null by default; the set-up
// reads one as a RecordScores value and results are kept as the store keeps them.

#include "EngineErrors.h"
#include "RecordScores.h"
#include "ResultWriter.h"

#include <charconv>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vetra
{

class MemoryTable
{
public:
    enum class Kind { Integer, Real, Text };
    using Value = std::variant<std::monostate, long long, double, std::string>;

    // The columns of the skeleton table: identity, every score column, every result column.
    static MemoryTable SkeletonLayout()
    {
        MemoryTable t;
        t.AddColumn("SKELETON_ID", Kind::Integer);
        for (const char* c : {"SKELETON_NAME", "SEX", "RACE", "HAZARDFUNC"})
            t.AddColumn(c, Kind::Text);
        for (const char* stem :
             {"DATA_PUB_RELIEF", "DATA_PUB_TEXTURE", "DATA_PUB_OSSICLE", "DATA_PUB_VENTRALM",
              "DATA_PUB_DORSALM", "DATA_AUR_TOPOSUP", "DATA_AUR_TOPOINF", "DATA_AUR_MORSUP",
              "DATA_AUR_MORAPIC", "DATA_AUR_MORINF", "DATA_AUR_TEXINF", "DATA_AUR_EXOSUP",
              "DATA_AUR_EXOINF", "DATA_AUR_SPICUL", "DATA_AUR_LIPAPI", "DATA_AUR_LIPSUP"})
            for (const char* suffix : {"_R_LOW", "_R_UPPER", "_L_LOW", "_L_UPPER"})
                t.AddColumn(std::string(stem) + suffix, Kind::Integer);
        for (const char* stem : {"DATA_CRA_PTERICA", "DATA_CRA_SANGITAL", "DATA_CRA_LAMDOID",
                                 "DATA_CRA_INTERPL", "DATA_CRA_MAXILARE"})
            for (const char* suffix : {"_LOW", "_UPPER"})
                t.AddColumn(std::string(stem) + suffix, Kind::Integer);
        // Columns with DEGFREE in their name are integers, so a real written there through
        // SetFieldReal loses its fraction: 3.9 is kept as 3.
        for (const std::string& c : ResultColumns())
            t.AddColumn(c, c.find("DEGFREE") != std::string::npos ? Kind::Integer : Kind::Real);
        return t;
    }

    static std::vector<std::string> ResultColumns() { return ResultColumnNames(); }

    // Keys are stored in upper case and looked up the same way, which is how case comes to be
    // ignored. Adding a name a second time replaces its kind.
    void AddColumn(const std::string& name, Kind kind) { Columns[Upper(name)] = kind; }

    // Appends a record with all columns null and SKELETON_ID = id; it becomes current.
    int AddRecord(int id)
    {
        // An empty map is already a record of nulls, because Get reads a missing entry as null.
        Records.emplace_back();
        Current = static_cast<int>(Records.size()) - 1;
        Records.back()[Upper("SKELETON_ID")] = static_cast<long long>(id);
        return Current;
    }

    // Direct access for setting up and checking (no edit state needed).
    void Put(const std::string& name, Value v) { Records.at(Current)[Upper(Check(name))] = v; }
    // Returns a copy. The name is not checked here, so an unknown column reads as null; callers
    // that must reject one go through Check first. Before the first AddRecord, Current is -1,
    // which at() sees as a huge index and answers with std::out_of_range.
    Value Get(const std::string& name) const
    {
        const auto& rec = Records.at(Current);
        auto it = rec.find(Upper(name));
        return it == rec.end() ? Value{} : it->second;
    }
    bool IsEditing() const { return Editing; }

    // The current record as the set-up reads it: every integer column whose
    // name ends in _LOW or _UPPER is a score.
    RecordScores Record()
    {
        RecordScores r;
        r.SkeletonID = FieldAsInteger("SKELETON_ID");
        r.Name = FieldAsText("SKELETON_NAME");
        r.Sex = FieldAsText("SEX");
        r.Race = FieldAsText("RACE");
        r.Hazard = FieldAsText("HAZARDFUNC");
        // A null score arrives in the map as 0 through FieldAsInteger, so the set-up cannot tell
        // it from a stored 0.
        for (const auto& [name, kind] : Columns)
            if (kind == Kind::Integer && (name.ends_with("_LOW") || name.ends_with("_UPPER")))
                r.Scores[name] = FieldAsInteger(name);
        return r;
    }
    // Writes an analysis's stored results into the current record in one post,
    // as the store writes them.
    void Store(const StoredResults& results)
    {
        Edit();
        for (const StoredResults::Column& c : results.Columns) {
            // A result without a value is written as empty text, which SetFieldText turns into
            // null for a column of any kind.
            if (!c.Value)
                SetFieldText(c.Name, "");
            else
                SetFieldReal(c.Name, *c.Value);
        }
        Post();
    }
    // The record SKELETON_ID = id as the set-up reads it; it becomes current.
    RecordScores Record(int id)
    {
        LocateId(id);
        return Record();
    }
    int PostCount = 0;
    int CurrentRecord() const { return Current; }

    // Makes the first record with this id current; without a match Current keeps its value.
    // std::get requires the id to be held as long long, as AddRecord stores it.
    bool LocateId(int id)
    {
        for (std::size_t i = 0; i < Records.size(); ++i) {
            auto it = Records[i].find("SKELETON_ID");
            if (it != Records[i].end() && std::get<long long>(it->second) == id) {
                Current = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }
    // Null reads as 0, a real is cut toward zero, and text goes through std::stoi, which throws if
    // it does not begin with a number.
    int FieldAsInteger(const std::string& name)
    {
        const Value v = Get(Check(name));
        if (auto p = std::get_if<long long>(&v))
            return static_cast<int>(*p);
        if (auto p = std::get_if<double>(&v))
            return static_cast<int>(*p);
        if (auto p = std::get_if<std::string>(&v))
            return std::stoi(*p);
        return 0;
    }
    std::string FieldAsText(const std::string& name)
    {
        // Get returns by value, so the copy needs a name for the get_if pointers to stay valid.
        const Value v = Get(Check(name));
        if (auto p = std::get_if<long long>(&v))
            return std::to_string(*p);
        if (auto p = std::get_if<double>(&v))
            return std::to_string(*p);
        if (auto p = std::get_if<std::string>(&v))
            return *p;
        return "";
    }
    bool FieldIsNull(const std::string& name)
    {
        return std::holds_alternative<std::monostate>(Get(Check(name)));
    }
    void Edit() { Editing = true; }
    // Converts to the kind of the column, so that an integer column holds long long whichever
    // setter was used.
    void SetFieldReal(const std::string& name, double value)
    {
        Write(name, Columns.at(Upper(Check(name))) == Kind::Integer
                        ? Value(static_cast<long long>(value))
                        : Value(value));
    }
    void SetFieldInteger(const std::string& name, int value)
    {
        Write(name, Columns.at(Upper(Check(name))) == Kind::Real
                        ? Value(static_cast<double>(value))
                        : Value(static_cast<long long>(value)));
    }
    void SetFieldText(const std::string& name, const std::string& value)
    {
        const Kind kind = Columns.at(Upper(Check(name)));
        if (value.empty()) {
            Write(name, Value{});
        } else if (kind == Kind::Text) {
            Write(name, value);
        } else {
            double d = 0;
            auto r = std::from_chars(value.data(), value.data() + value.size(), d);
            // Both tests are needed: from_chars stops without an error at the first character it
            // cannot use, so "3x" would otherwise be taken as 3.
            if (r.ec != std::errc() || r.ptr != value.data() + value.size())
                throw ETableError("'" + value + "' is not a valid value for field " + name);
            Write(name, kind == Kind::Integer ? Value(static_cast<long long>(d)) : Value(d));
        }
    }
    void Post()
    {
        if (!Editing)
            throw ETableError("Post: the table is not in edit state");
        Editing = false;
        ++PostCount;
    }

private:
    // Changes only the letters a to z, so the result does not depend on the locale.
    static std::string Upper(std::string s)
    {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    }
    // Hands back the name as it was given, not in upper case, so that the check can be nested
    // inside another call.
    const std::string& Check(const std::string& name) const
    {
        if (!Columns.count(Upper(name)))
            throw ETableError("Field '" + name + "' not found");
        return name;
    }
    // The setters look up the column before calling this, so an unknown column is reported ahead
    // of a missing Edit.
    void Write(const std::string& name, Value v)
    {
        if (!Editing)
            throw ETableError("Field " + name + ": the table is not in edit state");
        Records.at(Current)[Upper(name)] = std::move(v);
    }

    std::map<std::string, Kind> Columns;
    std::vector<std::map<std::string, Value>> Records;
    int Current = -1;
    bool Editing = false;
};

} // namespace vetra
