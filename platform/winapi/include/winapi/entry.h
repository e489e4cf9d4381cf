// The program entry: a program that defines WinMain and links the
// "winapi_main" object gets a main that calls it.
#pragma once
#include "winapi/types.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
