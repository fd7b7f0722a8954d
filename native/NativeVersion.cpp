namespace native {
const char* layerName() { return "native"; }
}  // namespace native
