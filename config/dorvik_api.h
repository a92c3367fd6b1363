#pragma once
/* The exports of the configuration library Dorvik (libDorvik.so in the
 * program folder), shared by the live client and the library itself. C
 * linkage; every export is looked up by its name at the moment of use.
 *
 * Where the Windows ABI passed 32-bit slots, this header uses real
 * pointers: the parent is a QWidget*, a choice list holds pointers to
 * NUL-ended byte texts, and the client passes sizeof(ChoiceList) as each
 * list's length. Host and library link the same Qt build.
 *
 * The library posts message 2249 (lParam 0) to the windows titled
 * "VELK_PRO", "VELK_PRO_1" and "VELK_PRO_2": wParam 4 asks for the
 * recorder's system log, wParam 5 (to "VELK_PRO" only) for a restart. */
#ifdef __cplusplus
#include <cstdint>
class QWidget;
typedef QWidget DorvikParent;
#else
#include <stdint.h>
typedef struct DorvikParent DorvikParent;
#endif

#define DORVIK_MESSAGE 2249
#define DORVIK_WPARAM_SYSTEM_LOG 4
#define DORVIK_WPARAM_RESTART 5

#define DORVIK_CHOICE_ENTRIES 99
#define DORVIK_DISK_BLOCK_SIZE 208
#define DORVIK_DISK_COUNT_BYTE 21
#define DORVIK_AUX_BLOCK_SIZE 104
#define DORVIK_AUX_BLOCK_KEPT 100
#define DORVIK_CONTAINER_WIDTH 700
#define DORVIK_CONTAINER_HEIGHT 408

/* A count and up to 99 texts; the texts stay valid during the call only,
 * the library copies what it keeps. */
typedef struct ChoiceList {
    int32_t count;
    const char* entries[DORVIK_CHOICE_ENTRIES];
} ChoiceList;

/* The recorder's disk-status reply from the first byte of its 12-byte
 * header; byte 21 is the disk count. */
typedef struct DiskInfoBlock {
    uint8_t bytes[DORVIK_DISK_BLOCK_SIZE];
} DiskInfoBlock;

/* Handed over and kept (at most 100 bytes), never read. */
typedef struct AuxInfoBlock {
    uint8_t bytes[DORVIK_AUX_BLOCK_SIZE];
} AuxInfoBlock;

#ifdef __cplusplus
static_assert(sizeof(DiskInfoBlock) == 208);
static_assert(sizeof(AuxInfoBlock) == 104);
extern "C" {
#endif

/* The one container (700 x 408) as a child of parent at pos[0], pos[1];
 * baseFolder ends with a separator. A second call only moves it. 1. */
typedef int (*CreateConfigDlgFn)(DorvikParent* parent, const int* pos, const char* baseFolder);
/* 5 shows, 0 hides. 1, or 0 without a container. */
typedef int (*ShowConfigDlgFn)(int showCmd);
/* 18 arguments. 1, or 0 without a container. */
typedef int (*LoadConfigFn)(const char* path, const AuxInfoBlock* aux, int auxLength, const DiskInfoBlock* disk,
                            int diskLength, const ChoiceList* ddns, int ddnsLength, const ChoiceList* languages,
                            int languagesLength, const ChoiceList* timeZones, int timeZonesLength,
                            const ChoiceList* ptz, int ptzLength, const ChoiceList* keyboards, int keyboardsLength,
                            int reserved1, int reserved2, int model);
/* Writes the working copy to path. 1, or 0 without a container. */
typedef int (*SaveConfigFn)(const char* path);
/* The modal log viewer; the argument is not used. */
typedef int (*LoadSystemLogFn)(int unused);
typedef int (*OnCloseConfigDlgFn)(void);
typedef int (*ReleaseConfigDlgFn)(void);

int CreateConfigDlg(DorvikParent* parent, const int* pos, const char* baseFolder);
int ShowConfigDlg(int showCmd);
int LoadConfig(const char* path, const AuxInfoBlock* aux, int auxLength, const DiskInfoBlock* disk, int diskLength,
               const ChoiceList* ddns, int ddnsLength, const ChoiceList* languages, int languagesLength,
               const ChoiceList* timeZones, int timeZonesLength, const ChoiceList* ptz, int ptzLength,
               const ChoiceList* keyboards, int keyboardsLength, int reserved1, int reserved2, int model);
int SaveConfig(const char* path);
int LoadSystemLog(int unused);
int OnCloseConfigDlg(void);
int ReleaseConfigDlg(void);

#ifdef __cplusplus
}
#endif
