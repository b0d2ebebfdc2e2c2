// The root of the library's components. Each class sets its defaults in its constructor,
// after its parent's constructor ran.
#pragma once

#include "platform/Component.h"

/// A component whose defaults are applied by the constructor chain.
class TIdInitializerComponent : public Component {
public:
    explicit TIdInitializerComponent(Component* owner = nullptr) : Component(owner) {}
};

/// Root of all the library's components (message, encoders, SASL mechanisms, TIdComponent).
class TIdBaseComponent : public TIdInitializerComponent {
public:
    explicit TIdBaseComponent(Component* owner = nullptr) : TIdInitializerComponent(owner) {}
};
