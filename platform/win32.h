// The Windows interfaces the program is written against: window manager and drawing
// (USER32, GDI32), the kernel's event and exit (KERNEL32), the capture window (AVICAP32)
// and the run-time library's bounded formatter.
//
// On Windows this is the system's own headers. Elsewhere it declares our implementation of
// the same subset, with the real names, types, values and record layouts, and nothing the
// real headers lack, so that the program's code compiles unchanged against either.
#pragma once

#ifdef _WIN32

#include <windows.h>
// After windows.h, which vfw.h builds on.
#include <stdio.h>
#include <vfw.h>

#else

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Calling conventions only matter on 32-bit Windows.
#define WINAPI
#define CALLBACK
#define VFWAPI

// Nonzero is true: test a BOOL against zero, not against TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;  // 32 bits, as on Windows (unsigned long is 64 here)
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
// Pointer-wide, as on Windows, so a message parameter can carry a pointer, as
// WM_CAP_SET_VIDEOFORMAT's lParam does.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
// Red in the low byte, then green, then blue; the top byte stays zero for a plain colour.
typedef DWORD COLORREF;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void VOID;
typedef void* LPVOID;
typedef BYTE* LPBYTE;

#define TRUE 1
#define FALSE 0

// Distinct handle types, as the real headers declare them in their strict form.
#define MORVALA_DECLARE_HANDLE(name) \
    struct name##__ {                \
        int unused;                  \
    };                               \
    typedef struct name##__* name
// Each handle points to its own struct type, so an HWND passed where an HDC is wanted fails to
// compile.
MORVALA_DECLARE_HANDLE(HWND);
MORVALA_DECLARE_HANDLE(HDC);
MORVALA_DECLARE_HANDLE(HPEN);
MORVALA_DECLARE_HANDLE(HBRUSH);
MORVALA_DECLARE_HANDLE(HINSTANCE);
MORVALA_DECLARE_HANDLE(HICON);
MORVALA_DECLARE_HANDLE(HMENU);
#undef MORVALA_DECLARE_HANDLE
// Untyped, like HGDIOBJ: SelectObject and DeleteObject take any GDI object and check the handle
// themselves.
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef HICON HCURSOR;

// An integer resource id carried in a pointer's low 16 bits: IDC_ARROW is the pointer value 32512,
// 0x7F00.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// RGB(0x12, 0x34, 0x56) gives 0x563412; each argument is cut to a byte first.
#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))

// right and bottom lie just past the rectangle: left 0 and right 320 span 320 columns.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

// A positive biHeight means the bitmap's first row in memory is its bottom one, a negative one
// top-down; biSizeImage may be 0 for BI_RGB.
typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

// Blue first, the byte order of a 24-bit pixel too, which CopyBgrToPixels reads with bgr[0] as
// blue.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

// bmiColors is a palette of any length; 24-bit bitmaps have none, so only the header is read.
typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// One delivered frame: lpData points at dwBufferLength bytes of which dwBytesUsed hold the
// picture, and dwTimeCaptured is in milliseconds.
typedef struct videohdr_tag {
    LPBYTE lpData;
    DWORD dwBufferLength;
    DWORD dwBytesUsed;
    DWORD dwTimeCaptured;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD_PTR dwReserved[4];
} VIDEOHDR, *PVIDEOHDR, *LPVIDEOHDR;

// VIDEOHDR flags.
#define VHDR_DONE 0x00000001
// Flags combine by bit: the capture window marks each frame VHDR_DONE | VHDR_KEYFRAME, 0x9.
#define VHDR_KEYFRAME 0x00000008

// The program's frame callback, given the capture window and the delivered frame's header.
typedef LRESULT(CALLBACK* CAPVIDEOCALLBACK)(HWND, LPVIDEOHDR);

// Window messages.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_TIMER 0x0113
#define WM_USER 0x0400

// Capture window messages.
#define WM_CAP_START WM_USER
// Capture messages count up from WM_USER, so WM_CAP_DRIVER_CONNECT is 0x0400 + 10, 0x040A. For
// this one lParam carries the CAPVIDEOCALLBACK.
#define WM_CAP_SET_CALLBACK_FRAME (WM_CAP_START + 5)
// wParam is the driver's index; the subset's capture window accepts 0 to 9.
#define WM_CAP_DRIVER_CONNECT (WM_CAP_START + 10)
// wParam is the format's size in bytes and lParam points at the BITMAPINFO.
#define WM_CAP_SET_VIDEOFORMAT (WM_CAP_START + 45)
// Fetches one frame and hands it to the frame callback before the send returns.
#define WM_CAP_GRAB_FRAME (WM_CAP_START + 60)

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

// Class and window styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPED 0x00000000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_THICKFRAME 0x00040000L
#define WS_SYSMENU 0x00080000L
#define WS_CAPTION 0x00C00000L
#define WS_VISIBLE 0x10000000L
#define WS_CHILD 0x40000000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

// Show commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

// Text layout.
#define DT_TOP 0x00000000
// DT_TOP and DT_LEFT are zero, the defaults: they cannot be tested as bits, only as the absence of
// DT_BOTTOM, DT_VCENTER, DT_CENTER or DT_RIGHT.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_SINGLELINE 0x00000020

// Message boxes.
#define MB_OK 0x00000000L
#define MB_ICONERROR 0x00000010L
#define IDOK 1

// Drawing.
#define PS_SOLID 0
#define BI_RGB 0L
#define DIB_RGB_COLORS 0
#define TRANSPARENT 1
// SetBkMode accepts only TRANSPARENT and OPAQUE and returns the previous mode, or 0 for any other
// mode.
#define OPAQUE 2
#define COLOR_WINDOW 5
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// Kernel.
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 ((DWORD)0x00000000)
// 258 is 0x102, WaitForSingleObject's answer when the time runs out first.
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

#ifdef __cplusplus
extern "C" {
#endif

// Window manager.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
// Returns 0 for a class name already registered, which capCreateCaptureWindowA relies on when it
// registers on each call.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI ShowWindow(HWND window, int showCommand);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns 0 when it takes WM_QUIT, so a loop on it stops there; -1 means an error.
BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI TranslateMessage(const MSG* message);
LRESULT WINAPI DispatchMessageA(const MSG* message);
VOID WINAPI PostQuitMessage(int exitCode);
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Each BeginPaint is matched by EndPaint on the same PAINTSTRUCT; drawing through its hdc is
// clipped to rcPaint.
HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// A length of -1 means the text is zero-terminated; the result is the drawn text's height.
int WINAPI DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format);
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Graphics.
int WINAPI SetBkMode(HDC dc, int mode);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
// Only 24-bit BI_RGB with DIB_RGB_COLORS is drawn, anything else returning 0; otherwise the result
// is lines, even when nothing lands on the surface.
int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                             int ySrc, UINT startScan, UINT lines, const VOID* bits,
                             const BITMAPINFO* info, UINT colorUse);
// Null unless PS_SOLID with width 0 or 1; the colour's top byte is dropped.
HPEN WINAPI CreatePen(int style, int width, COLORREF color);
// Only pens can be selected: anything else returns null and leaves the context as it was.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// FALSE for a pen still selected in some context; the stock black pen reports TRUE but stays.
BOOL WINAPI DeleteObject(HGDIOBJ object);
BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous);
// Draws from the current position up to but not including (x, y), then moves there; with no canvas
// it only moves.
BOOL WINAPI LineTo(HDC dc, int x, int y);

// Kernel.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
[[noreturn]] VOID WINAPI ExitProcess(UINT exitCode);

// Capture window.
HWND VFWAPI capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width,
                                    int height, HWND parent, int id);

// Run-time library: formats into at most sizeInBytes bytes, terminating zero included.
int vsprintf_s(char* buffer, size_t sizeInBytes, const char* format, va_list arguments);

// The program's entry, called by the run-time library's start-up.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32
