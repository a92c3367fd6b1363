// The H.264 decoder kit the player writes to its work folder.
//
// LEAST BODY until the player's decode engine is built: the three exports
// are there and decode nothing.
extern "C" {

__attribute__((visibility("default"))) int PT_H264dec_Init(void** instance) {
    if (instance)
        *instance = nullptr;
    return -1;
}

__attribute__((visibility("default"))) int PT_H264dec_GetOneFrame(void* instance, const unsigned char* data, int length,
                                                                  void* output) {
    (void)instance;
    (void)data;
    (void)length;
    (void)output;
    return -1;
}

__attribute__((visibility("default"))) int PT_H264dec_Uninit(void* instance) {
    (void)instance;
    return 0;
}

} // extern "C"
