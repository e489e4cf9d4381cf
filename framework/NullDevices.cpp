#include "framework/NullDevices.h"

XNullSound* XNullSound::Instance()
{
    // Never destroyed: back ends and the application may release it during static destruction.
    static XNullSound* const instance = new XNullSound;
    return instance;
}

XNullMusic* XNullMusic::Instance()
{
    static XNullMusic* const instance = new XNullMusic;
    return instance;
}
