#include "framework/NullDevices.h"

XNullSound* XNullSound::Instance()
{
    static XNullSound instance;
    return &instance;
}

XNullMusic* XNullMusic::Instance()
{
    static XNullMusic instance;
    return &instance;
}
