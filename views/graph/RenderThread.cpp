/*
 * Draws snapshots on a worker thread and publishes finished pictures to the view. The view sets a
 * size and hands over a snapshot; the worker wakes, draws with the mutex released, then swaps the
 * result in under the mutex and calls the invalidate callback. A newer snapshot replaces a waiting
 * one and interrupts the drawing in progress. Both sides hold the shared state by shared_ptr, so a
 * worker that doesn't stop in time can be detached and keep its own state alive.
 */
#include "views/graph/RenderThread.h"

#include <QPainter>
#include <pthread.h>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "DBCommon/Logger.h"

namespace graph {

// The mutex guards every field here. Only stop and rebuild are also read without it, by the
// drawing's cancel check, which is why they are atomic.
struct XYRenderThread::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::atomic<bool> stop{false};
    std::atomic<bool> rebuild{false};
    bool newSnapshot = false;
    bool finished = false;
    std::shared_ptr<const ZynViewDefDataSnapshot> pending;
    int width = 0;
    int height = 0;
    QImage picture;
    GraphMapping mapping;
    bool hasTimeColumn = false;
    bool profile = false;
    Invalidate invalidate;
    std::uint64_t drawings = 0;
    std::uint64_t dropped = 0;
    int drawnRows = 0;  // rows of the snapshot the picture shows
    QRegion changed;    // of the picture since the view last asked
};

namespace {

void renderMain(std::shared_ptr<XYRenderThread::Shared> shared, std::string rangeFormat) {
    pthread_setname_np(pthread_self(), "xy-render");
    XYRenderThread::Shared& s = *shared;
    XYGraphDrawer drawer(std::move(rangeFormat));
    // The picture drawn into next, and its part that is older than the published one.
    QImage back;
    // The two pictures alternate, so the back one misses what the last swap published. If drawing
    // 1 changed A and drawing 2 changes B, the back picture needs A and B composed; after the swap
    // the other one lacks just B.
    QRegion backBehind;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.stop.load() || s.newSnapshot; });
        // Cleared under the same lock that handOver holds to set it along with the snapshot. From
        // here on the flag can only mean a snapshot newer than the one taken below.
        s.rebuild.store(false, std::memory_order_release);
        // Tested before pending is taken, so a waiting snapshot survives a stop and is drawn after
        // the next start.
        if (s.stop.load()) break;
        std::shared_ptr<const ZynViewDefDataSnapshot> snapshot = std::move(s.pending);
        s.newSnapshot = false;
        if (snapshot && snapshot->hasModel()) {
            drawer.build(*snapshot);
            s.hasTimeColumn = drawer.hasTimeColumn();
            s.profile = drawer.profileMode();
        } else {
            drawer.reset();
        }
        // Copied under the lock, so a setSize during the drawing counts only for the next one.
        const int w = s.width;
        const int h = s.height;
        lock.unlock();

        // An interrupted drawing is not shown: the newer snapshot is drawn next. The mapping
        // goes out with its picture, so read-outs always match what is on the screen.
        // Only what changed is drawn into the back picture, with what it lacks of the last one.
        bool drawn = false;
        GraphMapping drawnMapping;
        QRegion changed;
        const int rows = snapshot ? snapshot->getNumMeasurements() : 0;
        if (drawer.graph() && w > 0 && h > 0) {
            const QRect all(0, 0, w, h);
            if (back.width() != w || back.height() != h) {
                // A new QImage has undefined pixels, so all of it counts as behind. After a resize
                // this happens for two drawings, since the first swap brings back a picture of the
                // old size.
                back = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
                backBehind = all;
            }
            drawn = drawer.update(GRect{0, 0, w, h}, *snapshot, DrawCancel{&s.stop, &s.rebuild},
                                  [&](const GraphMapping& m) { drawnMapping = m; });
            if (drawn) {
                // Taken only after a complete update; a cancelled one leaves its region in the
                // drawer, to be added to the next.
                changed = drawer.takeChanged() & all;
                const QRegion region = backBehind + changed;
                if (!region.isEmpty()) {
                    QPainter p(&back);
                    drawer.compose(p, region);
                }
            }
        }
        // Let go before locking again, so that freeing a large snapshot doesn't hold up the view.
        snapshot.reset();

        lock.lock();
        if (drawn) {
            // A picture of another size has nothing in common with the old one, so the view must
            // repaint it all.
            if (s.picture.size() != back.size()) changed = QRegion(back.rect());
            s.changed += changed;
            std::swap(s.picture, back);
            backBehind = changed;
            s.mapping = drawnMapping;
            s.drawnRows = rows;
            ++s.drawings;
        }
        // Runs with the mutex held, and after cancelled or empty rounds too. The callback must not
        // call this class's locking methods directly, as std::mutex isn't recursive; it should
        // only post a request to repaint.
        if (s.invalidate) s.invalidate();
    }
    s.finished = true;
    s.ended.notify_all();
}

}  // namespace

XYRenderThread::XYRenderThread(std::string rangeFormat, Invalidate invalidate)
    : m_shared(std::make_shared<Shared>()), m_rangeFormat(std::move(rangeFormat)), m_invalidate(std::move(invalidate)) {}

XYRenderThread::~XYRenderThread() { stop(); }

void XYRenderThread::setInvalidate(Invalidate invalidate) {
    m_invalidate = std::move(invalidate);
    std::lock_guard g(m_shared->mutex);
    if (isRunning()) m_shared->invalidate = m_invalidate;
}

// A snapshot handed over earlier is still pending and is drawn first. The finished flag of the
// previous run has to be cleared before the thread starts, or the next stop would not wait for the
// thread to see its stop flag.
void XYRenderThread::start() {
    if (isRunning()) return;
    {
        std::lock_guard g(m_shared->mutex);
        m_shared->stop.store(false);
        m_shared->finished = false;
        m_shared->invalidate = m_invalidate;
    }
    m_thread = std::thread(renderMain, m_shared, m_rangeFormat);
}

// Returns false when the thread didn't end within the wait and was detached.
bool XYRenderThread::stop(std::chrono::milliseconds wait) {
    if (!isRunning()) return true;
    std::unique_lock lock(m_shared->mutex);
    m_shared->stop.store(true, std::memory_order_release);
    m_shared->wake.notify_all();
    const bool ended = m_shared->ended.wait_for(lock, wait, [&] { return m_shared->finished; });
    // The worker calls the callback only under this mutex, so once it is cleared here no further
    // call can come, even from a detached thread.
    m_shared->invalidate = nullptr;
    if (ended) {
        m_shared->stop.store(false);
        lock.unlock();
        m_thread.join();
        return true;
    }
    // The thread keeps the old state to itself; the view goes on with a copy.
    ZYN_LOG(LoggerInterface::ERR, "XYRenderThread::stop", "Render-Thread reagiert nicht, wird abgekoppelt.");
    // The stop flag stays set in the old state, so the detached thread ends at its next check. The
    // copy takes over the waiting snapshot and the last picture, ready for a new start.
    auto fresh = std::make_shared<Shared>();
    fresh->width = m_shared->width;
    fresh->height = m_shared->height;
    fresh->picture = m_shared->picture;
    fresh->mapping = m_shared->mapping;
    fresh->hasTimeColumn = m_shared->hasTimeColumn;
    fresh->profile = m_shared->profile;
    fresh->drawings = m_shared->drawings;
    fresh->dropped = m_shared->dropped;
    fresh->drawnRows = m_shared->drawnRows;
    fresh->changed = m_shared->changed;
    fresh->pending = std::move(m_shared->pending);
    fresh->newSnapshot = fresh->pending != nullptr;
    // Must come before m_shared is replaced: that may drop the last reference to the old state,
    // and the mutex with it.
    lock.unlock();
    m_thread.detach();
    m_shared = std::move(fresh);
    return false;
}

// Doesn't wake the worker; the new size takes effect with the next snapshot.
void XYRenderThread::setSize(int width, int height) {
    std::lock_guard g(m_shared->mutex);
    m_shared->width = width;
    m_shared->height = height;
}

void XYRenderThread::handOver(std::shared_ptr<const ZynViewDefDataSnapshot> snapshot) {
    // Declared outside the locked block so that the replaced snapshot is freed after the mutex is
    // released.
    std::shared_ptr<const ZynViewDefDataSnapshot> old;
    {
        std::lock_guard g(m_shared->mutex);
        old = std::move(m_shared->pending);
        // Counts snapshots replaced before the worker took them up, not interrupted drawings.
        // Three handed over while it is still busy add 2.
        if (old) ++m_shared->dropped;
        m_shared->pending = std::move(snapshot);
        m_shared->newSnapshot = true;
        m_shared->rebuild.store(true, std::memory_order_release);
    }
    m_shared->wake.notify_one();
}

// QImage shares its pixels, so the copy is cheap. If the caller still holds it when that buffer is
// drawn into again, Qt detaches the buffer first.
QImage XYRenderThread::picture() const {
    std::lock_guard g(m_shared->mutex);
    return m_shared->picture;
}

void XYRenderThread::paint(QPainter& p, QPoint at, const QRegion& parts) const {
    std::lock_guard g(m_shared->mutex);
    if (m_shared->picture.isNull()) return;
    if (parts.isEmpty()) {
        p.drawImage(at, m_shared->picture);
        return;
    }
    // Each part with a clip of its own: under the paint event's clip of several rectangles
    // Qt copies the picture span by span and hands the spans to its thread pool.
    for (const QRect& r : parts) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        // The parts are in the painter's coordinates and the source in the picture's: with `at`
        // (10, 20), a part at (50, 60) is read from (40, 40).
        p.drawImage(r.topLeft(), m_shared->picture, r.translated(-at));
        p.restore();
    }
}

// Regions add up over all drawings since the last call, in the picture's coordinates.
QRegion XYRenderThread::takeChanged() {
    std::lock_guard g(m_shared->mutex);
    return std::exchange(m_shared->changed, QRegion());
}

GraphMapping XYRenderThread::mapping() const {
    std::lock_guard g(m_shared->mutex);
    return m_shared->mapping;
}

bool XYRenderThread::hasTimeColumn() const {
    std::lock_guard g(m_shared->mutex);
    return m_shared->hasTimeColumn;
}

bool XYRenderThread::profileMode() const {
    std::lock_guard g(m_shared->mutex);
    return m_shared->profile;
}

// Counts published pictures only; a cancelled drawing doesn't raise it.
std::uint64_t XYRenderThread::drawingCount() const {
    std::lock_guard g(m_shared->mutex);
    return m_shared->drawings;
}

int XYRenderThread::drawnRowCount() const {
    std::lock_guard g(m_shared->mutex);
    return m_shared->drawnRows;
}

std::uint64_t XYRenderThread::droppedCount() const {
    std::lock_guard g(m_shared->mutex);
    return m_shared->dropped;
}

}  // namespace graph
