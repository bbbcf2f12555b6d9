#pragma once
// A small registry: current-user keys in a file under userConfigFolder(), machine keys in a
// file under machineConfigFolder(). Key paths use backslashes as on the original
// ("Software\ArventoMicro\Zeph"); keys and value names match without regard to case.
// Writes are atomic and serialised between processes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

std::optional<std::string> registryGetString(RegistryRoot root, const std::string& key, const std::string& value);
std::optional<uint32_t> registryGetDword(RegistryRoot root, const std::string& key, const std::string& value);
bool registrySetString(RegistryRoot root, const std::string& key, const std::string& value, const std::string& data);
bool registrySetDword(RegistryRoot root, const std::string& key, const std::string& value, uint32_t data);
bool registryDeleteValue(RegistryRoot root, const std::string& key, const std::string& value);
// Removes the key with its values and subkeys.
bool registryDeleteKey(RegistryRoot root, const std::string& key);
bool registryKeyExists(RegistryRoot root, const std::string& key);
std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key);
std::vector<std::string> registryValueNames(RegistryRoot root, const std::string& key);

}  // namespace platform
