/*
 * Holds the fixed name and unit tables that channel settings can be compared with, and the lookups
 * over them. A table is a static inside its function, built at the first call and never changed,
 * so concurrent calls need no lock and the references and pointers handed out stay good while the
 * program runs. Analog classes carry units and so have their own row type and lookup; the other
 * tables are plain name lists that Listed searches and Joined turns into message text.
 */
#include "core/home_assistant_classes.h"

#include <algorithm>

namespace qmgw {

// The rows are in alphabetical order for the reader only; the lookup does not depend on it.
const std::vector<AnalogDeviceClass>& AnalogDeviceClasses() {
    // The degree, micro and superscript signs are written as universal character names, so their
    // bytes do not depend on how this source is saved. Near twins differ on purpose: "pressure"
    // takes MPa, "atmospheric_pressure" does not. "ph" has an empty unit list and true, so no unit
    // is its only choice; "power_factor" takes "%" or none.
    static const std::vector<AnalogDeviceClass> classes = {
        {"apparent_power", {"VA"}, false},
        {"atmospheric_pressure",
         {"cbar", "bar", "hPa", "mmHg", "inHg", "kPa", "mbar", "Pa", "psi"},
         false},
        {"battery", {"%"}, false},
        {"carbon_dioxide", {"ppm"}, false},
        {"carbon_monoxide", {"ppm"}, false},
        {"current", {"A", "mA"}, false},
        {"distance", {"km", "m", "cm", "mm", "mi", "yd", "in", "ft"}, false},
        {"duration", {"d", "h", "min", "s", "ms"}, false},
        {"frequency", {"Hz", "kHz", "MHz", "GHz"}, false},
        {"humidity", {"%"}, false},
        {"illuminance", {"lx"}, false},
        {"irradiance", {"W/m\u00b2", "BTU/(h\u22c5ft\u00b2)"}, false},
        {"moisture", {"%"}, false},
        {"ph", {}, true},
        {"power", {"W", "kW", "MW"}, false},
        {"power_factor", {"%"}, true},
        {"pressure",
         {"cbar", "bar", "hPa", "mmHg", "inHg", "kPa", "mbar", "MPa", "Pa", "psi"},
         false},
        {"reactive_power", {"var"}, false},
        {"signal_strength", {"dB", "dBm"}, false},
        {"sound_pressure", {"dB", "dBA"}, false},
        {"speed", {"ft/s", "in/d", "in/h", "km/h", "kn", "m/s", "mph", "mm/d"}, false},
        {"temperature", {"\u00b0C", "\u00b0F", "K"}, false},
        {"voltage", {"V", "mV"}, false},
        {"volume_flow_rate", {"m\u00b3/h", "ft\u00b3/min", "L/min", "gal/min"}, false},
        {"weight", {"kg", "g", "mg", "\u00b5g", "oz", "lb", "st"}, false},
        {"wind_speed", {"ft/s", "km/h", "kn", "m/s", "mph"}, false},
    };
    return classes;
}

// The match is exact, case included: "temperature" is found, "Temperature" gives null. The pointer
// leads into the static table, so the caller must not free it.
const AnalogDeviceClass* FindAnalogDeviceClass(const std::string& name) {
    for (const AnalogDeviceClass& c : AnalogDeviceClasses())
        if (name == c.name) return &c;
    return nullptr;
}

// Some names are analog classes too, such as "battery", "moisture" and "power", so the channel's
// type must decide which table is asked.
const std::vector<const char*>& BinarySensorDeviceClasses() {
    static const std::vector<const char*> classes = {"battery",
                                                     "battery_charging",
                                                     "carbon_monoxide",
                                                     "cold",
                                                     "connectivity",
                                                     "door",
                                                     "garage_door",
                                                     "gas",
                                                     "heat",
                                                     "light",
                                                     "lock",
                                                     "moisture",
                                                     "motion",
                                                     "moving",
                                                     "occupancy",
                                                     "opening",
                                                     "plug",
                                                     "power",
                                                     "presence",
                                                     "problem",
                                                     "running",
                                                     "safety",
                                                     "smoke",
                                                     "sound",
                                                     "tamper",
                                                     "update",
                                                     "vibration",
                                                     "window"};
    return classes;
}

const std::vector<const char*>& SwitchDeviceClasses() {
    static const std::vector<const char*> classes = {"outlet", "switch"};
    return classes;
}

const std::vector<const char*>& SensorStateClasses() {
    static const std::vector<const char*> classes = {"measurement", "total", "total_increasing"};
    return classes;
}

bool Listed(const std::vector<const char*>& names, const std::string& name) {
    // `name` is a std::string, so this compares characters and not the addresses of the literals.
    // An empty list gives false.
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

std::string Joined(const std::vector<const char*>& names) {
    std::string text;
    // The separator goes before each name but the first: "outlet" and "switch" give "outlet,
    // switch". An empty list gives an empty string.
    for (const char* name : names) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

}  // namespace qmgw
