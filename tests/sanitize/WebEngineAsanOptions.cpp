// Qt WebEngine's own code frees some objects through a base without a virtual
// destructor of the same size, which AddressSanitizer's new/delete size check
// reports inside the engine.  Only the binaries that run web pages turn that
// one check off; every other check stays on.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
