// Named services and the process-wide environment that registers them.
#pragma once
#include <map>
#include <vector>

#include "foundation/String.h"

namespace Kelb {

class IEnvironment;

// Base of every named service. The registry never owns a service: its owner removes it
// from the environment before destroying it.
class IService {
public:
    virtual ~IService() = default;
    // A notice arrived; message is the sender's name, a full stop and the text.
    virtual bool OnNotify(const char* message, IService* sender) = 0;
    virtual void OnServiceAdded(const char* name, IService* service) = 0;
    // Another service is about to be removed.
    virtual void OnServiceRemoved(const char* name, IService* service) = 0;
    // This service has just been registered.
    virtual void Init() = 0;
    // This service is being removed.
    virtual void Exit() = 0;
    // Sends a notice from this service to the service named target.
    virtual bool NotifyService(const char* target, const char* text) = 0;
    // The registry that holds this service (null on removal).
    virtual void SetEnvironment(IEnvironment* environment) = 0;
};

// Codes passed to environment listeners.
enum EnvironmentEvent : i32 {
    kServiceAdded = 1,
    kServiceRemoved = 2,
    kServiceNotified = 3,
};

// An observer of the environment: an object and a callback called for it with
// (code, name, text, service). Two listeners are equal when both parts are.
struct EnvironmentListener {
    using Callback = void (*)(void* object, i32 code, const char* name, const char* text, IService* service);

    void* object = nullptr;
    Callback callback = nullptr;

    bool operator==(const EnvironmentListener&) const = default;

    // A listener that calls (object->*Method)(code, name, text, service).
    template <auto Method, class C>
    static EnvironmentListener Of(C* object)
    {
        return {object, [](void* o, i32 code, const char* name, const char* text, IService* service) {
                    (static_cast<C*>(o)->*Method)(code, name, text, service);
                }};
    }
};

class IEnvironment {
public:
    virtual ~IEnvironment() = default;
    virtual void SetService(const char* name, IService* service) = 0;
    virtual void RemoveService(const char* name) = 0;
    // The service registered under name, or null.
    virtual IService* Service(const char* name) = 0;
    // The first name (in name order) under which service is registered, or "".
    virtual const char* ServiceName(IService* service) = 0;
    virtual bool NotifyService(const char* target, const char* text, IService* sender) = 0;
    virtual void AddListener(EnvironmentListener listener) = 0;
    virtual void RemoveListener(EnvironmentListener listener) = 0;
    virtual void NotifyListeners(i32 code, const char* name, const char* text, IService* service) = 0;
};

namespace Service {

// Default implementation of IService's operations for a service interface I (derived
// from IService); the derived class implements I's own operations.
template <class I>
class ServiceImpl : public I {
public:
    bool OnNotify(const char*, IService*) override { return false; }
    void OnServiceAdded(const char*, IService*) override {}
    void OnServiceRemoved(const char*, IService*) override {}
    void Init() override {}
    void Exit() override {}
    bool NotifyService(const char* target, const char* text) override
    {
        return environment ? environment->NotifyService(target, text, this) : false;
    }
    void SetEnvironment(IEnvironment* env) override { environment = env; }

    IEnvironment* GetEnvironment() const { return environment; }

protected:
    IEnvironment* environment = nullptr;
};

// The default service.
class Service : public ServiceImpl<IService> {};

// The process-wide registry of services by name.
class Environment : public IEnvironment {
public:
    // Created on first use; never destroyed, so that services living in other statics may
    // still remove themselves at exit.
    static Environment* Instance();

    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void SetService(const char* name, IService* service) override;
    void RemoveService(const char* name) override;
    IService* Service(const char* name) override;
    const char* ServiceName(IService* service) override;
    bool NotifyService(const char* target, const char* text, IService* sender) override;
    void AddListener(EnvironmentListener listener) override;
    void RemoveListener(EnvironmentListener listener) override;
    void NotifyListeners(i32 code, const char* name, const char* text, IService* service) override;

private:
    // Calls fn on every registered service other than skip and null, in name order; safe
    // against entries added or removed by the calls.
    template <class Fn>
    void ForEachOther(IService* skip, Fn fn);

    std::vector<EnvironmentListener> listeners;
    std::map<Kelb::String, IService*> services;
};

} // namespace Service
} // namespace Kelb
