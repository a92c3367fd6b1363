/*
 * The H.264 decoder modules DEC_MODULE_1 ... DEC_MODULE_6: one library built
 * under six names (libDEC_MODULE_<n>.so in the program folder), each with its
 * own instances. Shared by the modules and by the code that loads them; the
 * exports have C linkage and are looked up by name.
 *
 * Instances
 *   VTX_Init_Decoder creates one decoder instance and returns its handle: the
 *   number of instances the module created before it (0, 1, 2 ...). Handles
 *   are plain instance numbers, so a caller may address instances by number
 *   without keeping the results. At most VTX_MAX_INSTANCES per module.
 *   Calls on different instances may run on different threads at once; calls
 *   on one instance are serialised by the module.
 *
 * Pictures
 *   VTX_DecodeH264_Split takes one H.264 frame (Annex B byte stream, one
 *   access unit, with its parameter sets on key frames) and keeps the newest
 *   picture the decoder delivers. The picture kept is what VTX_GetDecodeBuffer
 *   writes: 4 bytes per pixel in the order blue, green, red, 255; rows top to
 *   bottom, no gap between rows; width and height are those of the size code
 *   the last successful VTX_DecodeH264_Split of that instance returned.
 *
 * Output modes
 *   Mode 0 writes the whole picture, exactly width x height x 4 bytes. Mode 2
 *   writes only its top vtx_mode2_rows(height) rows, width x
 *   trunc(0.97 x height) x 4 bytes, both into the decode's output buffer and
 *   at every later fetch of that picture: the bottom 3 % is never shown, and
 *   callers size their buffers for the rows alone. The size code stays that
 *   of the whole picture. The decoder always delivers whole frames
 *   (interlaced content with both fields woven into one frame), scaled by
 *   the scale step. Other modes are refused (VTX_EARG).
 *
 * Scale steps
 *   Step 0 keeps the decoded size. Steps 1 to 6 fit the picture into the box
 *   of vtx_scale_box below, keeping its aspect ratio and never enlarging it;
 *   a reduced side is rounded down to an even number. Step 2 therefore never
 *   exceeds 720 x 576 (1,658,880 bytes): the size of the probe's buffer.
 *
 * Size codes (the result of VTX_DecodeH264_Split)
 *   above 100,000: a picture is ready; width x 1,000 + height when the height
 *     is below 1,000, width x 10,000 + height otherwise (always above
 *     10,000,000). vtx_size_code and vtx_parse_size_code are the two
 *     directions.
 *   0: no picture yet (the decoder needs more data).
 *   negative: an error (VTX_E... below). A picture whose size no code can
 *     carry unambiguously (narrower than 1,000 pixels but 1,000 lines or
 *     more high; 10,000 lines or more; too small to exceed 100,000) is
 *     refused with VTX_ESIZE and is not kept.
 *
 * Brightness and contrast (per instance, applied whenever a picture is
 *   converted to pixels, so a fetch after a change shows the new values)
 *   With brightness value b and contrast value c, each colour byte v of the
 *   plain conversion becomes
 *     clamp(128 + (v - 128) x (100 + c - 30) / 100 + (b + 50), 0, 255)
 *   (division truncating toward zero). -50 and 30 are neutral; both values
 *   are clamped to neutral +/- 100. Byte 3 stays 255.
 */
#ifndef VX_DEC_MODULE_H
#define VX_DEC_MODULE_H

#ifdef __cplusplus
extern "C" {
#endif

#define VTX_MAX_INSTANCES 256

#define VTX_NO_PICTURE 0
#define VTX_EARG (-1)     /* bad handle, null or empty payload, bad mode or step */
#define VTX_EDECODE (-2)  /* the decoder refused the data */
#define VTX_ESIZE (-3)    /* picture size not expressible as a size code */
#define VTX_ENOMEM (-4)

#define VTX_NEUTRAL_BRIGHTNESS (-50)
#define VTX_NEUTRAL_CONTRAST 30
#define VTX_MAX_SCALE_STEP 6

/* Returns the new instance's handle, or VTX_EARG / VTX_ENOMEM. The argument
 * is the decoder kind: callers pass 1 (H.264); it is not otherwise used. */
int VTX_Init_Decoder(int kind);

/* The first argument is reserved (callers pass 0). Return 0, or VTX_EARG
 * for an unknown handle. */
int VTX_SetBrightness(int reserved, int value, int handle);
int VTX_SetContrast(int reserved, int value, int handle);

/* Decodes one frame; see above for the result. With out not null the picture
 * is also written there, as much of it as the output mode writes (the
 * caller's buffer must hold that: at most 720 x 576 x 4 bytes at scale
 * step 2). */
int VTX_DecodeH264_Split(const unsigned char* payload, int length, unsigned char* out,
                         int handle, int outputMode, int scaleStep);

/* Writes the instance's kept picture into dest; returns its size code, or
 * VTX_NO_PICTURE (nothing written) when none is kept, or VTX_EARG. */
int VTX_GetDecodeBuffer(unsigned char* dest, int handle);

/* Writes rows [first, first + count) of the picture VTX_GetDecodeBuffer
 * writes, the same pixels, each row width x 4 bytes, no gap between rows,
 * into dest, which holds destBytes. Returns the picture's size code;
 * VTX_NO_PICTURE when none is kept; VTX_EARG (nothing written) for rows
 * outside the picture or more than destBytes. Lets a caller that needs a
 * few rows at a time (a filter reading the picture band by band) keep
 * them in its caches; a caller may do without it. */
int VTX_GetDecodeRows(unsigned char* dest, int destBytes, int handle, int first, int count);

/* Drops the instance's decoder state and kept picture; the next frame must
 * be a key frame. Returns 0 or VTX_EARG. */
int VTX_ReinitH264(int handle);

/* Frees the instance's pixel converter; it is made again when needed.
 * Returns 0 or VTX_EARG. */
int VTX_DeleteSWS(int handle);

/* Largest picture of a scale step (0: no limit). */
static inline void vtx_scale_box(int step, int* boxWidth, int* boxHeight) {
    static const int kBox[VTX_MAX_SCALE_STEP + 1][2] = {
        {0, 0}, {1920, 1080}, {720, 576}, {640, 480}, {480, 360}, {320, 240}, {240, 180}};
    if (step < 0 || step > VTX_MAX_SCALE_STEP)
        step = 0;
    *boxWidth = kBox[step][0];
    *boxHeight = kBox[step][1];
}

/* The size a picture of w x h has at a scale step. */
static inline void vtx_scaled_size(int w, int h, int step, int* outW, int* outH) {
    int bw, bh;
    vtx_scale_box(step, &bw, &bh);
    *outW = w;
    *outH = h;
    if (bw == 0 || (w <= bw && h <= bh) || w <= 0 || h <= 0)
        return;
    if ((long long)w * bh > (long long)h * bw) {   /* width limits */
        *outW = bw;
        *outH = (int)((long long)h * bw / w);
    } else {
        *outH = bh;
        *outW = (int)((long long)w * bh / h);
    }
    if (*outW != w)
        *outW &= ~1;
    if (*outH != h)
        *outH &= ~1;
    if (*outW < 2)
        *outW = 2;
    if (*outH < 2)
        *outH = 2;
}

/* Rows that output mode 2 writes of a picture h rows high: trunc(0.97 x h). */
static inline int vtx_mode2_rows(int h) { return (int)((long long)h * 97 / 100); }

/* The size code of a picture, or VTX_ESIZE when none fits it. */
static inline int vtx_size_code(int w, int h) {
    if (w <= 0 || h <= 0)
        return VTX_ESIZE;
    if (h < 1000) {
        if (w >= 10000)
            return VTX_ESIZE;
        int code = w * 1000 + h;
        return code > 100000 ? code : VTX_ESIZE;
    }
    if (h >= 10000 || w < 1000 || w > 214000)
        return VTX_ESIZE;
    return w * 10000 + h;
}

/* Width and height of a size code; 0 when the code carries no picture. */
static inline int vtx_parse_size_code(int code, int* w, int* h) {
    if (code <= 100000)
        return 0;
    if (code > 10000000) {
        *w = code / 10000;
        *h = code % 10000;
    } else {
        *w = code / 1000;
        *h = code % 1000;
    }
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
