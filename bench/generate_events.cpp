// generate-events SIZE_MB OUTPUT.xml [SEED]
//
// Writes a realistic event file of the given size (MiB, within 1 %) for the
// benchmarks: event groups, events with trigger, conditions, actions and
// alternative actions, their properties, and a variables section, indented as
// an XML writer does. Plain C++ so that it builds anywhere; it streams its
// output through one buffer and never holds the document.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace std::string_view_literals;

// xoshiro256** seeded through splitmix64, with our own range reduction: the
// same seed gives the same file on every compiler, which the std
// distributions do not promise.
class Rng
{
public:
    // Expands one 64-bit seed into the four state words. The steps are reversible and the four
    // inputs differ, so the words differ too, and the state cannot be all zero, a state this
    // generator would never leave. Seed 0 is therefore valid.
    explicit Rng(std::uint64_t seed)
    {
        for (auto &word : s_) {
            seed += 0x9E3779B97F4A7C15ULL;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            word = z ^ (z >> 31);
        }
    }

    // Advances the state by one step. The result and t are both taken from s_[1] before it
    // changes, and the following lines build on words already updated, so reordering them gives a
    // different sequence and a different file for the same seed.
    std::uint64_t next()
    {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32); }

    // Uniform in [lo, hi], both included.
    int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1))); }

    // below(100) yields 0 to 99, so p = 0 is never true, p = 100 always is, and p = 5 holds for
    // the draws 0 to 4.
    bool percent(unsigned p) { return below(100) < p; }

    // N comes from the array itself, so a table can grow or shrink without a count to maintain. A
    // changed length does shift which entries a given seed picks.
    template<typename T, std::size_t N>
    const T &pick(const T (&items)[N])
    {
        return items[below(N)];
    }

private:
    // k must lie between 1 and 63, because k = 0 would shift by the full 64 bits, which is
    // undefined. The calls here pass 7 and 45.
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

// Buffered output that counts every byte, so that the generator can steer the
// file size while it writes.
class Writer
{
public:
    // Borrows the open file and never closes it. There is no destructor that flushes, so the owner
    // has to call flush() before closing the file.
    explicit Writer(std::FILE *file) : file_(file), buf_(1 << 20) {}

    // Appends bytes unchanged. Markup goes through here, while text that may hold special
    // characters belongs in putEscaped().
    void put(std::string_view s)
    {
        // Empties the buffer when the new piece does not fit, which also keeps the order right for
        // a piece written directly below.
        if (used_ + s.size() > buf_.size())
            flush();
        // A piece larger than the whole buffer could never fit, so it goes straight to the file;
        // the buffer has just been emptied.
        if (s.size() > buf_.size()) {
            write(s.data(), s.size());
        } else {
            std::memcpy(buf_.data() + used_, s.data(), s.size());
            used_ += s.size();
        }
        // Counts bytes when they are accepted, not when they reach the file, so total() is exact
        // while data still sits in the buffer.
        total_ += s.size();
    }

    // Attribute value: the four characters that a writer must or usually does escape.
    void putEscaped(std::string_view raw)
    {
        // start marks the first byte not yet written. Unescaped runs go out in one piece: "Sound &
        // Ansagen" becomes "Sound ", "&amp;" and " Ansagen". Working byte by byte is fine for
        // UTF-8, as the bytes of its multi-byte characters never equal these ASCII ones.
        std::size_t start = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            std::string_view entity;
            switch (raw[i]) {
            case '&':
                entity = "&amp;"sv;
                break;
            case '<':
                entity = "&lt;"sv;
                break;
            case '>':
                entity = "&gt;"sv;
                break;
            case '"':
                entity = "&quot;"sv;
                break;
            default:
                // Continues the for loop, not the switch, so an ordinary character skips the
                // output below and stays part of the current run.
                continue;
            }
            put(raw.substr(start, i - start));
            put(entity);
            start = i + 1;
        }
        // Writes what follows the last escaped character, or the whole text if there was none.
        // When the text ends in an escaped character this is an empty piece.
        put(raw.substr(start));
    }

    // Two spaces per level. The deepest level used here is 5, a property inside a condition or
    // action, which makes ten spaces. substr() clips the length, so a level beyond the literal
    // gets the whole literal and no more.
    void indent(int depth)
    {
        static constexpr std::string_view spaces = "                                        ";
        put(spaces.substr(0, static_cast<std::size_t>(2 * depth)));
    }

    // Resets used_ even if the write failed: the bytes are dropped and the failure is kept in
    // failed_, so generation runs on and the caller checks once at the end.
    void flush()
    {
        write(buf_.data(), used_);
        used_ = 0;
    }

    std::uint64_t total() const { return total_; }
    bool failed() const { return failed_; }

private:
    void write(const char *data, std::size_t n)
    {
        // A short count from fwrite marks the failure, and nothing clears the flag again, so a
        // later successful write cannot hide an earlier loss.
        if (n != 0 && std::fwrite(data, 1, n, file_) != n)
            failed_ = true;
    }

    std::FILE *file_;
    std::vector<char> buf_;
    // Bytes of buf_ that are filled; the vector itself keeps its full size throughout.
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
    bool failed_ = false;
};

// Appends n in decimal, independent of the locale. The longest 64-bit value takes 20 characters
// with its sign, so the 24 bytes always suffice and the error code needs no check.
void append(std::string &s, long long n)
{
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, n);
    s.append(digits, res.ptr);
}

// ---- Vocabulary of a German model-railway layout -----------------------------

constexpr std::string_view kPlaces[] = {
    "Neustadt",   "Altenbrück",  "Kleinwaldheim", "Oberhausen-Süd", "Mühlbach",   "Grünau",
    "Seefeld",    "Bergheim",    "Königsbrück",   "Wiesenthal",     "Lauterbach", "Schönfeld",
    "Rosenau",    "Fürstenberg", "Ölmühle",       "Bärental",       "Hafen",      "Steinfurt",
    "Tannenhöhe", "Talmühle",    "Weißenbach",    "Kirchdorf",      "Großenhain", "Lindenhof",
};
constexpr std::string_view kAreas[] = {
    "Bahnhof",       "Schattenbahnhof", "Güterbahnhof", "Betriebswerk",   "Blockstrecke",     "Rangierbahnhof",
    "Abstellgruppe", "Bahnübergänge",   "Haltepunkt",   "Ausweichstelle", "Anschlussgleis",   "Drehscheibe",
    "Stellwerk",     "Tunnelstrecke",   "Ladestraße",   "Blockstelle",    "Kreuzungsbahnhof", "Bahnbetriebswerk",
};
// Group names as people type them, some with characters that must be escaped.
constexpr std::string_view kSpecialGroups[] = {
    "Sound & Ansagen",    "Licht & Beleuchtung",        "Tag-/Nachtwechsel",
    "Fahrplan <Werktag>", "Zugfolge \"Sonderverkehr\"", "Test – bitte nicht löschen",
    "Straßenbeleuchtung", "Störungen & Notfälle",       "Ausfahrten > 22 Uhr",
};
// These also end up in variable values, which variableLine() writes without escaping, so an entry
// must not contain &, <, > or a quotation mark.
constexpr std::string_view kTrainKinds[] = {"RE", "RB", "IC", "ICE", "Gz", "Lz", "Dg", "S", "EC", "Üg"};
constexpr std::string_view kSignalPrefixes[] = {"A", "F", "N", "P", "Asig ", "Esig ", "Bk ", "Zsig ", "Sbk "};
// variableLine() writes these stems unescaped as well, so the same limit on characters applies.
constexpr std::string_view kVariableStems[] = {
    "zähler_einfahrten", "zug_in_block", "tageszeit",     "schranke_zu", "fahrplan_modus",   "letzte_zugnummer",
    "gleis_belegt",      "weiche_lage",  "störung_aktiv", "wartezeit_s", "anzahl_güterzüge", "licht_an",
};

// Value lists that property templates name in braces, e.g. "{lage}".
struct Pool
{
    std::string_view name;
    // Must hold at least one value, since pool() indexes the list without checking for an empty
    // one. Values are stored as raw text; property() escapes them on output.
    std::vector<std::string_view> values;
};
// The names must match those in the braces of the templates exactly. A name missing here does not
// stop the run but yields an empty value.
const Pool kPools[] = {
    {"lage", {"gerade", "abzweigend", "links", "rechts"}},
    {"begriff", {"Hp0", "Hp1", "Hp2", "Sh1", "Zs1", "Ks1", "Ks2", "Vr0", "Vr1"}},
    {"richtung", {"beide", "vorwärts", "rückwärts"}},
    {"zugtyp", {"alle", "Güterzug", "Personenzug", "Rangierlok", "Triebwagen", "Schnellzug"}},
    {"vergleich", {"==", "!=", "<", ">", "<=", ">="}},
    {"gleich", {"==", "!="}},
    {"wochentag", {"täglich", "Mo–Fr", "Sa", "So", "Sa & So"}},
    {"variable",
     {"zähler_einfahrten_3", "zug_in_block_7", "schranke_zu_2", "fahrplan_modus_1", "störung_aktiv_4",
      "anzahl_güterzüge_9"}},
    {"datei",
     {"sounds/pfiff_lang.wav", "sounds/ansage_einfahrt.wav", "sounds/glocke_bü.wav", "sounds/türen_schließen.wav",
      "sounds/bremse_quietschen.wav", "sounds/kirchturmuhr.wav"}},
    {"ansage",
     {"Vorsicht an Gleis 1, ein Zug fährt durch", "Bitte \"Zurückbleiben\"!",
      "Der Zug nach Königsbrück hat ca. 5 Minuten Verspätung", "Einfahrt RE 4711 – Wagenreihung umgekehrt",
      "Achtung: Gleis < 3 gesperrt & Ersatzverkehr", "Nächster Halt: Mühlbach"}},
    {"stimme", {"Bahnhofssprecherin", "Zugbegleiter", "Fahrdienstleiter"}},
    {"beschleunigung", {"sanft", "normal", "stark"}},
    {"ereignis",
     {"Einfahrt Gleis 2", "Ausfahrt Gleis 4 Richtung Grünau", "Bahnübergang BÜ 1 öffnen", "Rangierfahrt Gleis 11"}},
};

// A kind of trigger, condition or action: its name, where '#' stands for a
// number from 1 to maxNumber, and up to three properties as "name=template".
// A value template takes '#' as that same number, "{pool}" as a pick from a
// pool and "[a-b]" as a number from a to b, so that properties fit the name.
struct ItemKind
{
    std::string_view name;
    // At least 1, because item() draws from 1 to this number even for a name without '#'.
    int maxNumber;
    // Filled from the front: item() counts up to the first empty slot, so an entry after a gap
    // would be ignored.
    std::string_view properties[3];
};

// Each entry is equally likely to be picked. Adding, removing or moving one changes the file that
// an existing seed produces, which matters when benchmark results are compared.
const ItemKind kTriggers[] = {
    {"Kontakt K# belegt", 120, {"kontakt=K#", "richtung={richtung}", "zugtyp={zugtyp}"}},
    {"Kontakt K# frei", 120, {"kontakt=K#"}},
    {"Zug erreicht Kontakt K#", 120, {"kontakt=K#", "richtung={richtung}"}},
    {"Gleisabschnitt # besetzt", 80, {"abschnitt=#", "zugtyp={zugtyp}"}},
    {"Gleisabschnitt # frei", 80, {"abschnitt=#"}},
    {"Signal S# gestellt", 40, {"signal=S#", "signalbegriff={begriff}"}},
    {"Weiche W# umgestellt", 60, {"weiche=W#", "lage={lage}"}},
    {"Uhrzeit erreicht", 1, {"uhrzeit=[0-23]:[0-59]", "wochentag={wochentag}"}},
    {"Taste # gedrückt", 24, {"taste=#"}},
    {"Variable geändert", 1, {"variable={variable}"}},
    {"Spielstart", 1, {}},
    {"Zug hält", 1, {"gleis=[1-12]"}},
    {"Zeitgeber # abgelaufen", 10, {"zeitgeber=#", "intervall_s=[5-600]"}},
    {"Bahnübergang BÜ # belegt", 9, {"bahnübergang=BÜ #", "richtung={richtung}"}},
};
const ItemKind kConditions[] = {
    {"Weiche W# in Lage", 60, {"weiche=W#", "lage={lage}"}},
    {"Signal S# zeigt", 40, {"signal=S#", "signalbegriff={begriff}"}},
    {"Gleis # frei", 12, {"gleis=#"}},
    {"Gleisabschnitt # belegt", 80, {"abschnitt=#", "zugtyp={zugtyp}"}},
    {"Zugtyp prüfen", 1, {"zugtyp={zugtyp}", "vergleich={gleich}"}},
    {"Uhrzeit zwischen", 1, {"von=[0-11]:[0-59]", "bis=[12-23]:[0-59]"}},
    {"Variable vergleichen", 1, {"variable={variable}", "vergleich={vergleich}", "wert=[0-250]"}},
    {"Zufall", 1, {"wahrscheinlichkeit_%=[1-99]"}},
    {"Bahnübergang BÜ # geschlossen", 9, {"bahnübergang=BÜ #"}},
    {"Zuglänge < # m", 400, {"länge_m=#", "vergleich={vergleich}"}},
    {"Fahrtrichtung", 1, {"richtung={richtung}"}},
    {"Blockstelle # frei", 30, {"blockstelle=#"}},
    {"Zug steht", 1, {}},
};
const ItemKind kActions[] = {
    {"Weiche W# stellen", 60, {"weiche=W#", "lage={lage}", "verzögerung_ms=[0-2000]"}},
    {"Signal S# stellen", 40, {"signal=S#", "signalbegriff={begriff}"}},
    {"Zug anhalten", 1, {"bremsweg_m=[20-250]"}},
    {"Zug abfahren lassen", 1, {"verzögerung_s=[5-120]"}},
    {"Geschwindigkeit setzen", 1, {"geschwindigkeit_kmh=[0-160]", "beschleunigung={beschleunigung}"}},
    {"Fahrstraße # stellen", 40, {"fahrstraße=#", "von=A[1-9]", "nach=N[1-12]"}},
    {"Schranke schließen", 1, {"bahnübergang=BÜ [1-9]", "vorlauf_s=[5-30]"}},
    {"Schranke öffnen", 1, {"bahnübergang=BÜ [1-9]"}},
    {"Sound abspielen", 1, {"datei={datei}", "lautstärke_%=[10-100]"}},
    {"Ansage abspielen", 1, {"text={ansage}", "stimme={stimme}"}},
    {"Variable setzen", 1, {"variable={variable}", "wert=[0-999]"}},
    {"Warten", 1, {"dauer_ms=[250-10000]"}},
    {"Licht einschalten", 1, {"lampengruppe=[1-20]", "helligkeit_%=[10-100]"}},
    {"Licht ausschalten", 1, {"lampengruppe=[1-20]"}},
    {"Zugnummer anzeigen", 1, {"anzeiger=ZZA [1-8]"}},
    {"Pfeifen", 1, {}},
    {"Kupplung lösen", 1, {"wagen=[1-12]"}},
    {"Ereignis aktivieren", 1, {"ereignis={ereignis}"}},
    {"Blockstelle # sperren", 30, {"blockstelle=#"}},
    {"Zugfahrt freigeben", 1, {}},
};

// Produces the document top down: run() writes groups, group() writes events, event() writes items
// and item() writes properties, each closing the element it opened. Names and values are assembled
// in shared scratch strings, so a method must write out its text before it calls another that
// refills the same string.
class Generator
{
public:
    // Keeps a reference to the writer, which must outlive the generator. The reserve merely spares
    // early reallocations.
    Generator(Writer &w, std::uint64_t seed) : w_(w), rng_(seed) { text_.reserve(256); }

    // Writes the complete document, aiming at target bytes. Even for a tiny target the frame and
    // one variable are written, so that is the smallest possible file.
    void run(std::uint64_t target)
    {
        w_.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"sv);
        text_.assign("Modellbahn ");
        text_ += rng_.pick(kPlaces);
        text_ += rng_.percent(50) ? " & Umgebung (Epoche III)"sv : " – Hauptanlage"sv;
        w_.put("<events project_name=\""sv);
        w_.putEscaped(text_);
        w_.put("\">\n"sv);

        // Events stop short of the target; the variables then fill the rest
        // line by line, which lands the size within a few dozen bytes.
        static constexpr std::string_view tail = "  </variables>\n</events>\n";
        // Half a percent of the target, at least 16 KiB but never more than a quarter of it. For
        // 10 MiB (10485760 bytes) that is 52428 bytes, for 1 MiB it is 16384, and for a target of
        // 10486 bytes the quarter wins with 2621.
        const std::uint64_t reserve
            = std::min<std::uint64_t>(std::max<std::uint64_t>(target / 200, 16 * 1024), target / 4);
        const std::uint64_t eventBudget = target > reserve ? target - reserve : 0;
        // The total is also checked inside group() before each event, so the events pass the
        // budget by little more than the last event and the closing tag, which the reserve is
        // there to absorb.
        while (w_.total() < eventBudget)
            group(eventBudget);

        w_.put("  <variables>\n"sv);
        for (int i = 0;; ++i) {
            variableLine(i);
            // Stops at the first line that, together with the closing tags, would exceed the
            // target; that line is discarded. The test on i lets the first line through, so the
            // section is never empty.
            if (i > 0 && w_.total() + line_.size() + tail.size() > target)
                break;
            w_.put(line_);
        }
        w_.put(tail);
    }

    // Counted as elements are begun, self-closing ones included; main() reports them after run().
    long groups = 0, events = 0;

private:
    void group(std::uint64_t budget)
    {
        ++groups;
        text_.clear();
        if (rng_.percent(6)) {
            text_ += rng_.pick(kSpecialGroups);
        } else {
            text_ += rng_.pick(kAreas);
            text_ += ' ';
            text_ += rng_.pick(kPlaces);
            if (rng_.percent(25)) {
                text_ += " – Teil "sv;
                append(text_, rng_.range(1, 4));
            }
        }
        // Drawn before the tag is written, though it is used after the enabled attribute. Moving
        // the draw would change the files of existing seeds.
        const bool empty = rng_.percent(5);
        w_.indent(1);
        w_.put("<event_group name=\""sv);
        w_.putEscaped(text_);
        // The literal starts with the quotation mark that ends the name. The one that ends enabled
        // comes with the next piece, which closes the tag either way.
        w_.put(rng_.percent(90) ? "\" enabled=\"1"sv : "\" enabled=\"0"sv);
        if (empty) {
            w_.put("\"/>\n"sv);
            return;
        }
        w_.put("\">\n"sv);
        // Mostly small groups with an occasional large one: 15 % get 20 to 45 events, the others 1
        // to 15. The budget can cut the loop short, even before the first event.
        const int count = rng_.percent(15) ? rng_.range(20, 45) : rng_.range(1, 15);
        for (int i = 0; i < count && w_.total() < budget; ++i)
            event();
        w_.indent(1);
        w_.put("</event_group>\n"sv);
    }

    // Leaves a raw, unescaped name in text_ for event() to write. train() and signal() append to
    // the same string, so they can be used in the middle of a name.
    void eventName()
    {
        text_.clear();
        // Fifteen values have their own case and the default takes the sixteenth, so each pattern
        // has the same chance of 1 in 16.
        switch (rng_.below(16)) {
        case 0:
            text_ += "Einfahrt Gleis "sv;
            append(text_, rng_.range(1, 12));
            break;
        case 1:
            text_ += "Ausfahrt Gleis "sv;
            append(text_, rng_.range(1, 12));
            text_ += " Richtung "sv;
            text_ += rng_.pick(kPlaces);
            break;
        case 2:
            text_ += "Bahnübergang BÜ "sv;
            append(text_, rng_.range(1, 9));
            text_ += rng_.percent(50) ? " schließen"sv : " öffnen"sv;
            break;
        case 3:
            text_ += "Blockstelle "sv;
            text_ += rng_.pick(kPlaces);
            text_ += " freigeben"sv;
            break;
        case 4:
            text_ += "Zugfahrt "sv;
            train();
            text_ += " nach "sv;
            text_ += rng_.pick(kPlaces);
            break;
        case 5:
            text_ += "Weiche W"sv;
            append(text_, rng_.range(1, 60));
            text_ += " umstellen"sv;
            break;
        case 6:
            text_ += "Signal "sv;
            signal();
            text_ += rng_.percent(50) ? " auf Fahrt"sv : " auf Halt"sv;
            break;
        case 7:
            text_ += "Kontakt K"sv;
            append(text_, rng_.range(1, 120));
            text_ += " ausgelöst"sv;
            break;
        case 8:
            text_ += "Rangierfahrt Gleis "sv;
            append(text_, rng_.range(1, 20));
            break;
        case 9:
            text_ += "Lokwechsel "sv;
            train();
            break;
        case 10:
            text_ += "Ansage Gleis "sv;
            append(text_, rng_.range(1, 8));
            break;
        case 11:
            text_ += "Schranke "sv;
            append(text_, rng_.range(1, 9));
            text_ += " & Blinklicht"sv;
            break;
        case 12:
            text_ += "Tageszeit > 18:00 – Licht an"sv;
            break;
        case 13:
            text_ += "Zug \""sv;
            train();
            text_ += "\" erwartet"sv;
            break;
        case 14:
            text_ += "Langsamfahrt < "sv;
            // Speeds from 20 to 80 in steps of ten.
            append(text_, 10 * rng_.range(2, 8));
            text_ += " km/h"sv;
            break;
        default:
            text_ += "Fahrstraße "sv;
            signal();
            text_ += " nach "sv;
            signal();
            break;
        }
    }

    // Writes one event in fixed order: trigger, conditions, actions, alternative actions. The name
    // must go out before the first item() call, which overwrites text_.
    void event()
    {
        ++events;
        eventName();
        w_.indent(2);
        w_.put("<event name=\""sv);
        w_.putEscaped(text_);
        w_.put(rng_.percent(85) ? "\" enabled=\"1"sv : "\" enabled=\"0"sv);
        // 4 % of the events are bare elements without even a trigger, so a reader of the file
        // meets that form too.
        if (rng_.percent(4)) {
            w_.put("\"/>\n"sv);
            return;
        }
        w_.put("\">\n"sv);

        item("trigger"sv, 3, rng_.pick(kTriggers));

        bool hasConditions = false;
        // One draw decides between three forms: below 70 gives one to three conditions, 70 to 79
        // an empty conditions element, and 80 to 99 no element at all.
        const unsigned c = rng_.below(100);
        if (c < 70) {
            hasConditions = true;
            w_.indent(3);
            w_.put(rng_.percent(65) ? "<conditions operator=\"AND\">\n"sv : "<conditions operator=\"OR\">\n"sv);
            const int n = rng_.range(1, 3);
            for (int i = 0; i < n; ++i)
                item("condition"sv, 4, rng_.pick(kConditions));
            w_.indent(3);
            w_.put("</conditions>\n"sv);
        } else if (c < 80) {
            w_.indent(3);
            w_.put("<conditions operator=\"AND\"/>\n"sv);
        }

        actionList("actions"sv, rng_.percent(5) ? 0 : rng_.range(1, 4));
        // Alternative actions need real conditions; an empty conditions element does not count.
        // Without conditions the draw is skipped as well, so the random sequence depends on the
        // path taken.
        if (hasConditions && rng_.percent(20))
            actionList("alternative_actions"sv, rng_.range(1, 2));

        w_.indent(2);
        w_.put("</event>\n"sv);
    }

    // Writes a list under the given tag, self-closing when count is 0. The tag goes out unescaped
    // and must be a valid element name.
    void actionList(std::string_view tag, int count)
    {
        w_.indent(3);
        w_.put("<"sv);
        w_.put(tag);
        if (count == 0) {
            w_.put("/>\n"sv);
            return;
        }
        w_.put(">\n"sv);
        for (int i = 0; i < count; ++i)
            item("action"sv, 4, rng_.pick(kActions));
        w_.indent(3);
        w_.put("</"sv);
        w_.put(tag);
        w_.put(">\n"sv);
    }

    // A trigger, condition or action with its properties; without properties
    // it is written self-closing, as writers do. Users leave optional
    // properties out, so some items carry only the first ones or none.
    void item(std::string_view tag, int depth, const ItemKind &kind)
    {
        // Drawn once and used for the name and its properties, so that "Kontakt K17 belegt"
        // carries kontakt="K17".
        const int number = rng_.range(1, kind.maxNumber);
        text_.clear();
        for (char c : kind.name) {
            if (c == '#')
                append(text_, number);
            else
                text_ += c;
        }
        int properties = 0;
        while (properties < 3 && !kind.properties[properties].empty())
            ++properties;
        // 8 % of the items lose their properties. For another 22 %, those with two or more keep a
        // shorter leading part: with three properties, one or two remain. An item with a single
        // property keeps it in that range.
        const unsigned r = rng_.below(100);
        if (r < 8)
            properties = 0;
        else if (r < 30 && properties > 1)
            properties = rng_.range(1, properties - 1);

        w_.indent(depth);
        w_.put("<"sv);
        w_.put(tag);
        w_.put(" name=\""sv);
        w_.putEscaped(text_);
        if (properties == 0) {
            w_.put("\"/>\n"sv);
            return;
        }
        w_.put("\">\n"sv);
        for (int i = 0; i < properties; ++i)
            property(depth + 1, kind.properties[i], number);
        w_.indent(depth);
        w_.put("</"sv);
        w_.put(tag);
        w_.put(">\n"sv);
    }

    // Expands one "name=template" and writes it. From "uhrzeit=[0-23]:[0-59]" with the draws 7 and
    // 5, the first range is followed by a colon and gives "07", the colon is copied, and the
    // second range follows a colon and gives "05", so the value is "07:05".
    void property(int depth, std::string_view pattern, int number)
    {
        // Splits at the first '=', which each pattern must contain.
        const std::size_t eq = pattern.find('=');
        value_.clear();
        for (std::size_t i = eq + 1; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (c == '#') {
                append(value_, number);
            } else if (c == '{') {
                const std::size_t close = pattern.find('}', i);
                // The picked value is inserted as it stands; a '#' or bracket within it would not
                // be expanded again.
                value_ += pool(pattern.substr(i + 1, close - i - 1));
                // Moves to the closing brace; the loop's own increment then steps past it.
                i = close;
            } else if (c == '[') {
                // The search starts at the bracket, so hyphens earlier in the pattern do no harm.
                // The first hyphen after it separates the bounds, which rules out a negative lower
                // bound.
                const std::size_t dash = pattern.find('-', i), close = pattern.find(']', i);
                // atoi() stops at the hyphen or the closing bracket. It reads through a plain
                // pointer, which works because the patterns are views of whole, null-terminated
                // literals.
                const int lo = std::atoi(pattern.data() + i + 1), hi = std::atoi(pattern.data() + dash + 1);
                const int n = rng_.range(lo, hi);
                // Times read "07:05", not "7:5".
                const bool timePart
                    = (i > 0 && pattern[i - 1] == ':') || (close + 1 < pattern.size() && pattern[close + 1] == ':');
                if (timePart && n < 10)
                    value_ += '0';
                append(value_, n);
                i = close;
            } else {
                value_ += c;
            }
        }
        w_.indent(depth);
        w_.put("<property name=\""sv);
        // Written without escaping, unlike the value, so property names in the tables must be free
        // of markup characters.
        w_.put(pattern.substr(0, eq));
        w_.put("\" value=\""sv);
        w_.putEscaped(value_);
        w_.put("\"/>\n"sv);
    }

    // Returns a view into the table, so nothing is copied. An unknown name gives an empty view and
    // uses up no random number.
    std::string_view pool(std::string_view name)
    {
        for (const Pool &p : kPools) {
            if (p.name == name)
                return p.values[rng_.below(static_cast<std::uint32_t>(p.values.size()))];
        }
        return {};
    }

    // Builds the whole variable line in line_ first, so that the caller can
    // stop before it would overshoot the size.
    void variableLine(int index)
    {
        text_.clear();
        text_ += rng_.pick(kVariableStems);
        text_ += '_';
        // The running number makes each variable name unique although the stems repeat: index 7
        // gives a name ending in "_8".
        append(text_, index + 1);
        value_.clear();
        switch (rng_.below(4)) {
        case 0:
            append(value_, rng_.range(0, 999));
            break;
        case 1:
            value_ += rng_.percent(50) ? "wahr"sv : "falsch"sv;
            break;
        case 2:
            // train() appends to text_, which holds the finished name here. The swap hands it the
            // empty value string instead, and the second swap puts both back in place.
            std::swap(text_, value_);
            train();
            std::swap(text_, value_);
            break;
        default:
            value_ += "0"sv;
            break;
        }
        line_.clear();
        line_ += "    <variable name=\""sv;
        line_ += text_; // stems and digits only: nothing to escape
        line_ += "\" value=\""sv;
        // Also written unescaped: a number, one of two plain words or a train name, none of which
        // contains a character to escape.
        line_ += value_;
        line_ += "\"/>\n"sv;
    }

    // Appends a train name to text_. The kind "S" takes one digit without a space, as in "S7"; the
    // others get a space and 100 to 99999, as in "ICE 4711".
    void train()
    {
        const std::string_view kind = rng_.pick(kTrainKinds);
        text_ += kind;
        if (kind != "S"sv)
            text_ += ' ';
        append(text_, kind == "S"sv ? rng_.range(1, 9) : rng_.range(100, 99999));
    }

    // Appends a signal name to text_. Prefixes that need a space carry it themselves, hence "A12"
    // but "Asig 12".
    void signal()
    {
        text_ += rng_.pick(kSignalPrefixes);
        append(text_, rng_.range(1, 40));
    }

    Writer &w_;
    // One stream feeds all choices, so an added, dropped or moved draw alters everything after it.
    // Keep two draws out of one argument list: their order of evaluation is not fixed, and
    // compilers could then produce different files.
    Rng rng_;
    // Reused from element to element to avoid allocating for each. text_ holds the name being
    // built, value_ an attribute value and line_ a complete variable line.
    std::string text_, value_, line_;
};

int usage()
{
    std::fputs("Aufruf: generate-events GRÖSSE_MB AUSGABE.xml [STARTWERT]\n"
               "  Schreibt eine realistische Ereignisdatei von GRÖSSE_MB MiB (±1 %).\n"
               "  Gleicher STARTWERT (Standard 1), gleiche Datei.\n",
               stderr);
    return 2;
}

} // namespace

// Exit status 2 means wrong arguments, 1 a file that could not be opened or written, and 0
// success.
int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
        return usage();

    char *end = nullptr;
    const double megabytes = std::strtod(argv[1], &end);
    // Refuses empty input, trailing characters, infinity, NaN and sizes that are not positive. The
    // upper limit also keeps the byte count far inside the range of the conversion below.
    // Fractions are allowed: 0.5 gives 524288 bytes.
    if (end == argv[1] || *end != '\0' || !std::isfinite(megabytes) || megabytes <= 0 || megabytes > 1e6)
        return usage();
    std::uint64_t seed = 1;
    if (argc == 4) {
        // strtoull() reports an overflow through errno and does not reset it on success, so an old
        // value would reject a good seed.
        errno = 0;
        seed = std::strtoull(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || errno != 0)
            return usage();
    }
    const auto target = static_cast<std::uint64_t>(std::llround(megabytes * 1048576.0));

    const char *path = argv[2];
    // Binary mode keeps line ends as single bytes on Windows too, so the counted total matches the
    // file size. An existing file is overwritten.
    std::FILE *file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "generate-events: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    Writer writer(file);
    Generator generator(writer, seed);
    generator.run(target);
    // Hands over the rest of the writer's own buffer, which fclose() knows nothing about.
    writer.flush();
    const bool written = !writer.failed();
    // fclose() stands first so that the file is closed even after a failed write. Its result
    // matters too, since the C library may hold back data until then and meet a full disk only
    // here.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "generate-events: %s kann nicht geschrieben werden: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "%s: %llu Bytes, %ld Gruppen, %ld Ereignisse\n", path,
                 static_cast<unsigned long long>(writer.total()), generator.groups, generator.events);
    return 0;
}
