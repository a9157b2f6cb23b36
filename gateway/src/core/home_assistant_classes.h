// The Home Assistant device and state classes that channels may name, with
// the units each device class accepts. Checked when the configuration is
// read, so that every discovery config the gateway sends is one that Home
// Assistant takes without a warning.
#pragma once

#include <string>
#include <vector>

namespace qmgw {

// Sensor and number device classes for analog channels: all of them are
// measurements (state class "measurement"). `units` are those Home Assistant
// accepts for the class; `unitOptional`: none at all is accepted too.
struct AnalogDeviceClass {
    const char* name;
    std::vector<const char*> units;
    bool unitOptional;
};
const std::vector<AnalogDeviceClass>& AnalogDeviceClasses();
const AnalogDeviceClass* FindAnalogDeviceClass(const std::string& name);

// Device classes of binary sensors (digital inputs, pin inputs).
const std::vector<const char*>& BinarySensorDeviceClasses();
// Device classes of switches (digital outputs, the pin output).
const std::vector<const char*>& SwitchDeviceClasses();
// State classes of sensors.
const std::vector<const char*>& SensorStateClasses();

bool Listed(const std::vector<const char*>& names, const std::string& name);
// "a, b, c": for messages.
std::string Joined(const std::vector<const char*>& names);

}  // namespace qmgw
