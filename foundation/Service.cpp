/*
 * Keeps a map from name to service pointer and a list of listeners, and tells the other services
 * and the listeners when a service is registered or removed; a notice goes to its target service
 * and then to the listeners. Any of these callbacks may call back into the registry. For that
 * reason names are copied before the callbacks run, services are walked by key, and listeners are
 * walked over a snapshot.
 */
#include "foundation/Service.h"

#include <algorithm>
#include <cstdio>

#include "foundation/DebugLog.h"

namespace Kelb::Service {

Environment* Environment::Instance()
{
    static Environment* environment = new Environment;
    return environment;
}

template <class Fn>
void Environment::ForEachOther(IService* skip, Fn fn)
{
    // Walks by key, so that an entry added or removed by a callback cannot break the walk.
    Kelb::String last;
    // The flag is needed because an empty name can be registered: starting from upper_bound("")
    // would step over it.
    bool first = true;
    for (;;) {
        auto it = first ? services.begin() : services.upper_bound(last);
        if (it == services.end()) {
            break;
        }
        first = false;
        // Copied before the call, since fn may erase this entry. With a, c and e registered, if
        // the call for c adds b and d, the walk goes on to d and never visits b.
        last = it->first;
        IService* service = it->second;
        if (service && service != skip) {
            fn(service);
        }
    }
}

void Environment::SetService(const char* name, IService* service)
{
    if (!name) {
        DebugLog("IEnvironment::SetService Service without a name refused");
        return;
    }
    const Kelb::String key(name);
    // An existing entry is left as it is, so a name must be removed before it can be given to
    // another service. A null service takes up its name too.
    if (!services.emplace(key, service).second) {
        DebugLog("IEnvironment::SetService Service %s already registered!", name);
        return;
    }
    if (service) {
        // The entry and the environment are both in place before Init, so Init can already look up
        // and notify other services.
        service->SetEnvironment(this);
        service->Init();
    }
    ForEachOther(service, [&](IService* other) { other->OnServiceAdded(key.CStr(), service); });
    NotifyListeners(kServiceAdded, key.CStr(), "", service);
}

void Environment::RemoveService(const char* name)
{
    if (!name) {
        return;
    }
    // The copy matters when name came from ServiceName: that pointer lies in the map's own key and
    // dies with the erase below, while the listeners are told the name after it.
    const Kelb::String key(name);
    auto it = services.find(key);
    if (it == services.end()) {
        return;
    }
    IService* removed = it->second;
    if (removed) {
        // Exit runs while the service is still registered and still has its environment.
        removed->Exit();
        removed->SetEnvironment(nullptr);
    }
    ForEachOther(removed, [&](IService* other) { other->OnServiceRemoved(key.CStr(), removed); });
    // The callbacks may have removed this entry or put another service under the name, so it is
    // looked up again and erased only if it still holds the same service.
    it = services.find(key);
    if (it != services.end() && it->second == removed) {
        services.erase(it);
    }
    NotifyListeners(kServiceRemoved, key.CStr(), "", removed);
}

IService* Environment::Service(const char* name)
{
    if (!name) {
        return nullptr;
    }
    // Null stands both for an unknown name and for a name registered with a null service.
    auto it = services.find(Kelb::String(name));
    return it == services.end() ? nullptr : it->second;
}

const char* Environment::ServiceName(IService* service)
{
    if (service) {
        for (const auto& [name, registered] : services) {
            if (registered == service) {
                return name.CStr();
            }
        }
    }
    return "";
}

bool Environment::NotifyService(const char* target, const char* text, IService* sender)
{
    auto it = target ? services.find(Kelb::String(target)) : services.end();
    if (it == services.end()) {
        DebugLog("IEnvironment::NotifyService Service %s unknown!", target ? target : "(null)");
        return false;
    }
    // OnNotify may remove the target, which would end the life of the map's key and of the
    // iterator.
    const Kelb::String targetName(it->first);
    IService* service = it->second;
    if (!text) {
        text = "";
    }
    char message[2048];
    // A sender registered as "a" with text "b" gives "a.b"; one without a name gives ".b". The
    // message is cut at 2047 characters, while the listeners get the whole text.
    std::snprintf(message, sizeof message, "%s.%s", ServiceName(sender), text);
    const bool result = service ? service->OnNotify(message, sender) : false;
    NotifyListeners(kServiceNotified, targetName.CStr(), text, service);
    return result;
}

void Environment::AddListener(EnvironmentListener listener)
{
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listeners.push_back(listener);
    }
}

void Environment::RemoveListener(EnvironmentListener listener)
{
    std::erase(listeners, listener);
}

void Environment::NotifyListeners(i32 code, const char* name, const char* text, IService* service)
{
    // A listener may add or remove listeners; one removed meanwhile is not called any more.
    const std::vector<EnvironmentListener> snapshot = listeners;
    // A listener added during the walk is not in the snapshot and hears only of later events.
    for (const EnvironmentListener& listener : snapshot) {
        if (!listener.callback) {
            continue;
        }
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
            continue;
        }
        listener.callback(listener.object, code, name, text, service);
    }
}

} // namespace Kelb::Service
