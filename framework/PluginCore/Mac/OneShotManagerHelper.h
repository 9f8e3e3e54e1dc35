#pragma once

namespace PF {

class OneShotManager;

// Carries the main-thread queue's perform requests to the main thread's run loop: each request
// runs one drain of the queue there, later, never inside the call that asks for it.
class OneShotManagerHelper {
public:
    void setManager(OneShotManager* manager) { m_manager = manager; }
    OneShotManager* manager() const { return m_manager; }

    // Any thread: asks the main thread to run shoot(). Never waits.
    void performShoot();
    // Main thread: drains the manager's queues; nothing without a manager.
    void shoot();

private:
    OneShotManager* m_manager = nullptr;  // not owned; set once, before the first request
};

}  // namespace PF
