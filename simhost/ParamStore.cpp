/*
 * The effect's parameters are recorded as it adds them through the in_data callbacks. A current
 * value is kept for each one, starting as its default and handed out as a copy on checkout, and it
 * can be changed from "Name=VALUE" text typed by a user. definitions_ and values_ grow together,
 * so index i in each is the same parameter, and index 0 is the input layer the constructor puts
 * there. Public methods take the mutex themselves. Helpers that need both definitions and values
 * therefore call Definitions() and Value() one after the other rather than holding the lock across
 * both. The four callbacks reach the store through the host that effect_ref names, and planned
 * faults fail them with a code SetFailureCode can choose.
 */
#include "simhost/ParamStore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "simhost/SimHost.h"

namespace simhost {

namespace {

// Returns null for an effect_ref that names no host or a host without a store; the callbacks then
// answer PF_Err_BAD_CALLBACK_PARAM.
ParamStore* StoreOf(PF_ProgPtr effect_ref) {
    SimHost* host = SimHost::FromRef(effect_ref);
    return host ? host->FindService<ParamStore>() : nullptr;
}

PF_Err HostAddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    ParamStore* store = StoreOf(ref);
    return store && def ? store->Add(index, def) : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err HostRegisterUI(PF_ProgPtr ref, void* info) {
    ParamStore* store = StoreOf(ref);
    return store && info ? store->RegisterUI(info) : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err HostCheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale,
                         PF_ParamDef* param) {
    ParamStore* store = StoreOf(ref);
    return store && param ? store->Checkout(index, what_time, time_step, time_scale, param)
                          : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err HostCheckinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    ParamStore* store = StoreOf(ref);
    return store && param ? store->Checkin(param) : PF_Err_BAD_CALLBACK_PARAM;
}

// Only these three kinds carry text beside their name: the popup's choices, the button's label and
// the checkbox's caption.
const char* TextOf(const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_POPUP: return def.u.pd.u.namesptr;
        case PF_Param_BUTTON: return def.u.button_d.u.namesptr;
        case PF_Param_CHECKBOX: return def.u.bd.u.nameptr;
        default: return nullptr;
    }
}

// These names appear in error messages and in the DescribeParams listing; every type not listed
// here shows as "other".
const char* KindName(PF_ParamType type) {
    switch (type) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_SLIDER: return "slider";
        case PF_Param_ANGLE: return "angle";
        case PF_Param_CHECKBOX: return "checkbox";
        case PF_Param_COLOR: return "color";
        case PF_Param_POPUP: return "popup";
        case PF_Param_NO_DATA: return "no-data";
        case PF_Param_FLOAT_SLIDER: return "float";
        case PF_Param_GROUP_START: return "group";
        case PF_Param_GROUP_END: return "group-end";
        case PF_Param_BUTTON: return "button";
        default: return "other";
    }
}

// The text is split at every '|' and empty pieces are kept, so "A||B" gives {"A", "", "B"} and ""
// gives {""}; choice number n is element n-1.
std::vector<std::string> Choices(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

// A menu line that only divides the menu: the user cannot choose it.
bool IsSeparator(const std::string& choice) { return choice.compare(0, 2, "(-") == 0; }

// "1 Off, 3 Monocolor": the choices a user can pick, by number and text.
std::string ChoiceListing(const std::string& text) {
    // Numbering counts separator lines too, so the numbers match the popup's values: "Off|(-|Mono"
    // lists as "1 Off, 3 Mono".
    const std::vector<std::string> choices = Choices(text);
    std::string listing;
    for (size_t i = 0; i < choices.size(); ++i)
        if (!IsSeparator(choices[i]))
            listing += (listing.empty() ? "" : ", ") + std::to_string(i + 1) + " " + choices[i];
    return listing;
}

std::string Trimmed(const std::string& s) {
    // Only spaces and tabs are trimmed, from both ends; a text made only of them becomes "".
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string Lowered(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return Lowered(a) == Lowered(b); }

// Digits only, as a user types an index; false for anything else. Nine digits at most: a longer number names no
// parameter rather than wrapping onto one.
bool ParseIndex(const std::string& key, int* index) {
    if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos) return false;
    *index = key.size() > 9 ? -1 : std::atoi(key.c_str());
    return true;
}

// These are the kinds SetFromText can set; layers, groups, buttons and no-data entries can be
// named but never given a value.
bool TakesValue(PF_ParamType type) {
    switch (type) {
        case PF_Param_SLIDER:
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_ANGLE:
        case PF_Param_CHECKBOX:
        case PF_Param_COLOR:
        case PF_Param_POPUP: return true;
        default: return false;
    }
}

// Edits (insert, delete, replace one character) from one name to the other, case aside.
size_t EditDistance(const std::string& from, const std::string& to) {
    // This is a single-row Levenshtein distance. diagonal carries the previous row's value at j-1
    // before it is overwritten, so "gama" to "Gamma" comes out as 1.
    const std::string a = Lowered(from), b = Lowered(to);
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The groups open where parameter `index` stands, outermost first.
std::vector<std::string> OpenGroups(const std::vector<ParamDefinition>& defs, size_t index) {
    std::vector<std::string> open;
    // The walk runs from 1 up to but not including index, pushing at each group start and popping
    // at each end; an end with no open group is ignored, and an index past the list gives the
    // groups still open at its end.
    for (size_t i = 1; i < index && i < defs.size(); ++i) {
        if (defs[i].def.param_type == PF_Param_GROUP_START) open.push_back(defs[i].def.name);
        if (defs[i].def.param_type == PF_Param_GROUP_END && !open.empty()) open.pop_back();
    }
    return open;
}

// "in Style > Gamma Correction", or "at the top level": where the user finds the parameter in the window.
std::string Placement(const std::vector<ParamDefinition>& defs, size_t index) {
    const std::vector<std::string> open = OpenGroups(defs, index);
    if (open.empty()) return "at the top level";
    std::string path;
    // A group with an empty name shows as "(unnamed)", so the path never contains an empty step
    // such as "in  > Gamma".
    for (const std::string& group : open) path += (path.empty() ? "" : " > ") + (group.empty() ? "(unnamed)" : group);
    return "in " + path;
}

bool ParseNumber(const std::string& s, double* v) {
    // The empty check is needed because strtod on "" stops at the terminator, which would pass the
    // test below.
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    // The whole string must be consumed, so "1.5x" is refused; strtod still accepts forms such as
    // "inf", "nan" and hex, which callers check for.
    return end && *end == '\0';
}

}  // namespace

ParamStore::ParamStore(SimHost& host) : host_(host) {
    PF_InData& in = host.InDataTemplate();
    in.inter.add_param = HostAddParam;
    in.inter.register_ui = HostRegisterUI;
    in.inter.checkout_param = HostCheckoutParam;
    in.inter.checkin_param = HostCheckinParam;
    // Index 0: the layer the effect is applied to.
    ParamDefinition input;
    input.def.param_type = PF_Param_LAYER;
    definitions_.push_back(input);
    values_.push_back(input.def);
}

// The copied def still points at the effect's own string. This copies the text into texts_ and
// points the def there, so the definition no longer depends on the effect's memory.
void ParamStore::Relink(ParamDefinition& d) {
    texts_.push_back(d.text);
    const char* text = texts_.back().c_str();
    switch (d.def.param_type) {
        case PF_Param_POPUP: d.def.u.pd.u.namesptr = text; break;
        case PF_Param_BUTTON: d.def.u.button_d.u.namesptr = text; break;
        case PF_Param_CHECKBOX: d.def.u.bd.u.nameptr = text; break;
        default: break;
    }
}

// Add, RegisterUI, Checkout and Checkin call this while already holding the mutex, so it takes no
// lock; it gives PF_Err_INTERNAL_STRUCT_DAMAGED unless SetFailureCode chose another code.
PF_Err ParamStore::FailureCode(const std::string& call) const {
    const auto it = failureCodes_.find(call);
    return it == failureCodes_.end() ? PF_Err_INTERNAL_STRUCT_DAMAGED : it->second;
}

void ParamStore::SetFailureCode(const std::string& call, PF_Err err) {
    std::lock_guard<std::mutex> lock(mutex_);
    failureCodes_[call] = err;
}

PF_Err ParamStore::Add(PF_ParamIndex index, const PF_ParamDef* def) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every call is counted, including faulted and refused ones.
    ++addCalls_;
    if (host_.Faults().ShouldFail("add_param")) return FailureCode("add_param");
    // An index of -1 appends; any other index must be the next free one. With only the input layer
    // present, the first added parameter must be index 1 or -1.
    if (index != -1 && index != PF_ParamIndex(definitions_.size())) return PF_Err_INVALID_INDEX;
    ParamDefinition d;
    d.def = *def;
    d.where = index;
    if (const char* text = TextOf(*def)) d.text = text;
    // The name's last byte is forced to a terminator, so an unterminated name from the effect
    // still reads as a string.
    d.def.name[sizeof d.def.name - 1] = '\0';
    definitions_.push_back(d);
    Relink(definitions_.back());
    // The value is copied after Relink, so its text pointer also leads into texts_.
    values_.push_back(definitions_.back().def);  // the value starts as the default the effect gave
    return PF_Err_NONE;
}

PF_Err ParamStore::RegisterUI(const void* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (host_.Faults().ShouldFail("register_ui")) return FailureCode("register_ui");
    ui_.push_back(*static_cast<const PF_CustomUIInfo*>(info));
    return PF_Err_NONE;
}

PF_Err ParamStore::Checkout(PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale,
                            PF_ParamDef* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++checkouts_;
    // The count and time are recorded before the fault check, so a failed checkout still shows as
    // a checkout at that time.
    lastTime_ = {what_time, time_step, time_scale};
    if (host_.Faults().ShouldFail("checkout_param")) return FailureCode("checkout_param");
    if (index < 0 || size_t(index) >= values_.size()) return PF_Err_INVALID_INDEX;
    *out = values_[size_t(index)];
    // The outstanding count rises only on success; Checkin brings it down.
    ++outstanding_;
    return PF_Err_NONE;
}

PF_Err ParamStore::Checkin(PF_ParamDef* /*def*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (host_.Faults().ShouldFail("checkin_param")) return FailureCode("checkin_param");
    // A check-in of a record whose checkout failed is harmless, as on a real host.
    if (outstanding_ > 0) --outstanding_;
    return PF_Err_NONE;
}

std::vector<ParamDefinition> ParamStore::Definitions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return definitions_;
}

int ParamStore::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(definitions_.size());
}

int ParamStore::AddCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return addCalls_;
}

std::vector<PF_CustomUIInfo> ParamStore::RegisteredUI() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ui_;
}

PF_ParamDef ParamStore::Value(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // at() throws std::out_of_range for an index outside the list, negative ones included once
    // cast.
    return values_.at(size_t(index));
}

// SetFromText range-checks before calling this; this method itself only converts the value. Popup
// and slider values are truncated toward zero, a checkbox becomes 1 for any nonzero value, and an
// angle in degrees becomes 16.16 fixed point, so 45 becomes 2949120.
void ParamStore::SetNumber(int index, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    PF_ParamDef& v = values_.at(size_t(index));
    switch (v.param_type) {
        case PF_Param_POPUP: v.u.pd.value = PF_ParamValue(value); break;
        case PF_Param_SLIDER: v.u.sd.value = PF_ParamValue(value); break;
        case PF_Param_FLOAT_SLIDER: v.u.fs_d.value = value; break;
        case PF_Param_CHECKBOX: v.u.bd.value = value != 0 ? 1 : 0; break;
        case PF_Param_ANGLE: v.u.ad.value = PF_Fixed(value * 65536.0); break;
        default: throw std::invalid_argument("parameter " + std::to_string(index) + " takes no number");
    }
}

void ParamStore::SetColor(int index, PF_Pixel color) {
    std::lock_guard<std::mutex> lock(mutex_);
    PF_ParamDef& v = values_.at(size_t(index));
    if (v.param_type != PF_Param_COLOR)
        throw std::invalid_argument("parameter " + std::to_string(index) + " is not a colour");
    v.u.cd.value = color;
}

// Matching is exact and case-sensitive and skips index 0; both no match and two or more matches
// give -1.
int ParamStore::FindByName(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int found = -1;
    for (size_t i = 1; i < definitions_.size(); ++i) {
        if (name != definitions_[i].def.name) continue;
        if (found != -1) return -1;
        found = int(i);
    }
    return found;
}

std::vector<std::string> ParamStore::GroupsOf(int index) const {
    // A negative index is treated as 0, which opens no groups.
    return OpenGroups(Definitions(), size_t(std::max(index, 0)));
}

// Popup values are 1-based: with "Off|On" and value 2 this gives "On". Any other kind, or a value
// outside the choices, gives "".
std::string ParamStore::ChosenText(int index) const {
    const std::vector<ParamDefinition> defs = Definitions();
    if (index < 1 || size_t(index) >= defs.size() || defs[size_t(index)].def.param_type != PF_Param_POPUP) return "";
    const std::vector<std::string> choices = Choices(defs[size_t(index)].text);
    const A_long chosen = Value(index).u.pd.value;
    return chosen >= 1 && size_t(chosen) <= choices.size() ? choices[size_t(chosen) - 1] : "";
}

int ParamStore::ResolveName(const std::string& rawKey, std::string* error) const {
    const std::string key = Trimmed(rawKey);
    const std::vector<ParamDefinition> defs = Definitions();
    int index = -1;
    // A key made only of digits is always an index, even when some parameter's name is those
    // digits.
    if (ParseIndex(key, &index)) {
        if (index < 1 || size_t(index) >= defs.size()) {
            *error = "no parameter " + key;
            return -1;
        }
        return index;
    }
    std::vector<size_t> settable, other;
    for (size_t i = 1; i < defs.size(); ++i) {
        const ParamDefinition& d = defs[i];
        // A button shows its text, not its name, to the user.
        const bool named = SameIgnoringCase(key, d.def.name) ||
                           (d.def.param_type == PF_Param_BUTTON && SameIgnoringCase(key, d.text));
        // An empty key matches nothing, so parameters with no name are never chosen by "=VALUE".
        if (named && !key.empty()) (TakesValue(d.def.param_type) ? settable : other).push_back(i);
    }
    // A parameter that takes a value wins over a group or button of the same name: with a group
    // "Gamma" and a slider "Gamma", "Gamma" resolves to the slider.
    if (settable.size() == 1) return int(settable[0]);
    if (settable.size() > 1) {
        std::string which;
        for (const size_t i : settable)
            which += (which.empty() ? "" : ", ") + std::to_string(i) + " (" + KindName(defs[i].def.param_type) + " " +
                     Placement(defs, i) + ")";
        *error = "more than one parameter is named \"" + key + "\": " + which + "; give its index, as in --set " +
                 std::to_string(settable[0]) + "=VALUE";
        return -1;
    }
    // With no settable match, only the first other match is explained.
    if (!other.empty()) {
        const ParamDefinition& d = defs[other[0]];
        switch (d.def.param_type) {
            case PF_Param_GROUP_START:
                *error = "\"" + key + "\" is a group of parameters, not one that takes a value";
                break;
            case PF_Param_BUTTON: *error = "\"" + key + "\" is a button, which takes no value"; break;
            case PF_Param_LAYER: *error = "\"" + key + "\" is a layer, given as an image file (see --help)"; break;
            default: *error = "\"" + key + "\" takes no value"; break;
        }
        return -1;
    }
    // The names a slip of the keyboard is likely to have meant: the closest ones, when close at all.
    size_t best = std::string::npos;
    std::vector<std::string> nearest;
    for (size_t i = 1; i < defs.size(); ++i) {
        const std::string name = defs[i].def.name;
        if (!TakesValue(defs[i].def.param_type) || name.empty()) continue;
        const size_t distance = EditDistance(key, name);
        // The allowed distance is the larger of 2 and a third of the name's length: "Gama" is 1
        // edit from "Gamma", within 2, while a 12-letter name allows 4. Equal names found at the
        // best distance are listed once.
        if (distance > std::max<size_t>(2, name.size() / 3)) continue;
        if (distance < best) {
            best = distance;
            nearest.clear();
        }
        if (distance == best && std::find(nearest.begin(), nearest.end(), name) == nearest.end())
            nearest.push_back(name);
    }
    *error = "no parameter is named \"" + key + "\"";
    if (nearest.empty()) {
        *error += " (see --list-params)";
    } else {
        *error += "; did you mean ";
        // Names are joined as "a", "b" or "c", with "or" before the last one only.
        for (size_t i = 0; i < nearest.size(); ++i)
            *error += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + ("\"" + nearest[i] + "\"");
        *error += "?";
    }
    return -1;
}

bool ParamStore::SetFromText(const std::string& assignment, std::string* error, std::string* warning, int* setIndex) {
    if (warning) warning->clear();
    // The last '=' splits the text, so a key may contain '=' but a value may not: "a=b=1" sets
    // "a=b" to 1.
    const size_t eq = assignment.rfind('=');
    if (eq == std::string::npos || Trimmed(assignment.substr(0, eq)).empty()) {
        *error = "expected INDEX=VALUE or \"Name=VALUE\": " + assignment;
        return false;
    }
    const std::string key = Trimmed(assignment.substr(0, eq));
    const std::string text = Trimmed(assignment.substr(eq + 1));
    double number = 0;
    const int index = ResolveName(key, error);
    if (index < 0) return false;
    if (setIndex) *setIndex = index;
    const ParamDefinition d = Definitions()[size_t(index)];
    const PF_ParamType type = d.def.param_type;
    if (!TakesValue(type)) {
        const std::string shown = type == PF_Param_BUTTON ? d.text : std::string(d.def.name);
        *error = "parameter " + key + " (\"" + shown + "\", a " + KindName(type) + ") takes no value";
        return false;
    }
    try {
        // "#FF8000" sets red 255, green 128 and blue 0, with alpha always 255.
        if (type == PF_Param_COLOR) {
            // Exactly six hex digits: a scanf-style reader lets spaces, signs and a stray letter through.
            if (text.size() != 7 || text[0] != '#' ||
                text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
                *error = "a colour is #RRGGBB in hex: " + text;
                return false;
            }
            const unsigned long rgb = std::strtoul(text.c_str() + 1, nullptr, 16);
            SetColor(index, PF_Pixel{255, A_u_char(rgb >> 16), A_u_char(rgb >> 8), A_u_char(rgb)});
            return true;
        }
        if (type == PF_Param_CHECKBOX) {
            // Only the two states a checkbox has: a stray "2" or "-1" is a slip, not "on".
            const std::string state = Lowered(text);
            if (state == "on" || state == "true" || state == "1") {
                number = 1;
            } else if (state == "off" || state == "false" || state == "0") {
                number = 0;
            } else {
                *error = "a checkbox is on or off (or 1 or 0, true or false): " + text;
                return false;
            }
        } else if (type == PF_Param_POPUP) {
            // The user picks one of the menu's entries: never a separator line, never a number between two.
            const std::vector<std::string> choices = Choices(d.text);
            const std::string listing = ChoiceListing(d.text);
            const std::string refusal = " is not a choice of " + std::string(d.def.name) + " (" + listing + ")";
            if (ParseNumber(text, &number)) {
                if (std::isnan(number) || number != std::floor(number)) {
                    *error = text + refusal;
                    return false;
                }
                // The number was checked whole and at least 1, so size_t(number) - 1 indexes the
                // choice exactly.
                if (number >= 1 && number <= double(choices.size()) && IsSeparator(choices[size_t(number) - 1])) {
                    *error = "choice " + text + " is a separator, not a choice of " + std::string(d.def.name) +
                             " (" + listing + ")";
                    return false;
                }
            } else {
                number = 0;
                for (size_t i = 0; i < choices.size(); ++i)
                    if (SameIgnoringCase(Trimmed(choices[i]), text) && !IsSeparator(text)) number = double(i + 1);
                if (number == 0) {
                    *error = "\"" + text + "\"" + refusal;
                    return false;
                }
            }
        } else if (!ParseNumber(text, &number) || std::isnan(number)) {
            *error = "not a number: " + text;
            return false;
        } else if (type == PF_Param_SLIDER && std::isfinite(number) && number != std::floor(number)) {
            // A host's integer slider takes no fraction; cutting it off would set another value than typed.
            *error = std::string(d.def.name) + " takes a whole number: " + text;
            return false;
        }
        double low = 0, high = 0;
        bool ranged = true;
        if (type == PF_Param_SLIDER) {
            low = d.def.u.sd.valid_min;
            high = d.def.u.sd.valid_max;
        } else if (type == PF_Param_FLOAT_SLIDER) {
            low = d.def.u.fs_d.valid_min;
            high = d.def.u.fs_d.valid_max;
        } else if (type == PF_Param_ANGLE) {
            // The fixed-point value holds about +-32767 degrees; a host keeps the dial within that.
            low = -32767;
            high = 32767;
        } else {
            ranged = false;
        }
        // A slider with valid range 0..100 given 150 is set to 100, with the warning "Name: 150 is
        // outside 0 to 100; clamped to 100"; an infinite value on a float slider is clamped to its
        // bound the same way.
        if (ranged && (number < low || number > high)) {
            const double clamped = number < low ? low : high;
            if (warning) {
                std::ostringstream text_out;
                text_out << d.def.name << ": " << text << " is outside " << low << " to " << high << "; clamped to "
                         << clamped;
                *warning = text_out.str();
            }
            number = clamped;
        }
        // After clamping, only an unranged popup can still be infinite here, for example "inf"
        // typed for a popup.
        if (!std::isfinite(number)) {
            *error = "not a finite number: " + text;
            return false;
        }
        // The bound is num_choices as the effect declared it, not the number of pieces in its
        // text.
        if (type == PF_Param_POPUP && (number < 1 || number > d.def.u.pd.num_choices)) {
            *error = "choice " + text + " is out of 1 to " + std::to_string(d.def.u.pd.num_choices) + " (" +
                     ChoiceListing(d.text) + ")";
            return false;
        }
        // SetNumber's exception for a kind it cannot set is turned into the error text below
        // rather than escaping.
        SetNumber(index, number);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    return true;
}

int ParamStore::Checkouts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checkouts_;
}
int ParamStore::OutstandingCheckouts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outstanding_;
}
CheckoutTime ParamStore::LastCheckoutTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastTime_;
}

ParamStore& Params(SimHost& host) { return host.Service<ParamStore>(); }

// One tab-separated line is written per parameter from index 1: the index, the disk id, the kind
// and the quoted name, then a default and range in a form that suits the kind.
std::string DescribeParams(const ParamStore& store) {
    std::ostringstream out;
    const std::vector<ParamDefinition> defs = store.Definitions();
    for (size_t i = 1; i < defs.size(); ++i) {
        const PF_ParamDef& d = defs[i].def;
        out << i << "\tdisk " << d.uu.id << "\t" << KindName(d.param_type) << "\t\"" << d.name << "\"";
        switch (d.param_type) {
            case PF_Param_POPUP:
                out << "\tdefault " << d.u.pd.dephault << "\tchoices \"" << defs[i].text << "\"";
                break;
            case PF_Param_FLOAT_SLIDER:
                out << "\tdefault " << d.u.fs_d.dephault << "\trange " << d.u.fs_d.valid_min << " to "
                    << d.u.fs_d.valid_max << " (slider " << d.u.fs_d.slider_min << " to " << d.u.fs_d.slider_max
                    << ")" << (d.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT ? " %" : "");
                break;
            case PF_Param_SLIDER:
                out << "\tdefault " << d.u.sd.dephault << "\trange " << d.u.sd.valid_min << " to " << d.u.sd.valid_max
                    << " (slider " << d.u.sd.slider_min << " to " << d.u.sd.slider_max << ")";
                break;
            case PF_Param_CHECKBOX: out << "\tdefault " << (d.u.bd.dephault ? "on" : "off"); break;
            case PF_Param_COLOR: {
                // Eight bytes hold "#RRGGBB" and its terminator, with the digits in upper case.
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%02X%02X%02X", d.u.cd.dephault.red, d.u.cd.dephault.green,
                              d.u.cd.dephault.blue);
                out << "\tdefault " << hex;
                break;
            }
            // The 16.16 fixed-point default is shown in degrees, so 2949120 shows as 45.
            case PF_Param_ANGLE: out << "\tdefault " << d.u.ad.dephault / 65536.0 << " degrees"; break;
            case PF_Param_LAYER:
                out << "\tdefault " << (d.u.ld.dephault == PF_LayerDefault_MYSELF ? "own layer" : "none");
                break;
            case PF_Param_BUTTON: out << "\tbutton \"" << defs[i].text << "\""; break;
            default: break;
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace simhost
