// Keeps the game library non-empty while the shell is being built.
namespace kv {
const char* buildName() { return "kavoria"; }
}  // namespace kv
