// Basic types and constants of the platform layer.
//
// The system was written against the Windows 3.x API. This header gives the
// types and numeric constants that the system's code uses, with the names it
// expects, written for this build: handles are 16-bit ids drawn from one
// table per family, message parameters are pointer-sized, and a LONG is 32
// bits whatever the host's long is.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef unsigned int UINT;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef intptr_t WPARAM;   // pointer-sized so messages can carry pointers
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

// Handles: 16-bit ids, never 0 for a live object.
typedef uint16_t HANDLE;
typedef HANDLE HINSTANCE;
typedef HANDLE HWND;
typedef HANDLE HMENU;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HBRUSH;
typedef HANDLE HGLOBAL;
typedef HANDLE HRSRC;
typedef uint16_t ATOM;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define CALLBACK
#define WINAPI
#define FAR
#define NEAR
#define PASCAL

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// An integer resource name or type, as MAKEINTRESOURCE made it: the value
// sits in the pointer with nothing above 16 bits.
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

#define LOWORD(l) ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)((w)&0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
