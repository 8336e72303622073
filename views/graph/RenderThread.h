#pragma once
// The worker thread of one XY graph view.
//
// The GUI thread hands over data snapshots; the thread builds the graph of the newest one,
// draws it into an off-screen picture of its own and publishes the picture, which the view
// copies to the screen. Two pictures take turns; each drawing redraws only the part of the
// next one that differs from the newest graph, and the view repaints only what changed. A
// newer snapshot or a stop request ends a drawing after the row in hand. Stopping is
// cooperative: the request is set, the thread is woken and awaited for up to a second; a
// thread that has not ended by then is left to end on its own and shares nothing with the
// view any more.
//
// Everything both threads touch sits in one shared state behind one mutex; the flags that
// the drawing checks after every row are atomic as well.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "views/graph/GraphDrawer.h"

class QPainter;

namespace graph {

class XYRenderThread {
public:
    // Called on the render thread after every drawing, under the lock; it must only post.
    using Invalidate = std::function<void()>;

    explicit XYRenderThread(std::string rangeFormat = "(%s - %s)", Invalidate invalidate = {});
    ~XYRenderThread();
    XYRenderThread(const XYRenderThread&) = delete;
    XYRenderThread& operator=(const XYRenderThread&) = delete;

    void setInvalidate(Invalidate invalidate);
    // Starts the thread unless it runs.
    void start();
    // Returns once the thread ended, or after `wait` when it did not; false in that case.
    bool stop(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));
    bool isRunning() const { return m_thread.joinable(); }

    // The size of the picture the next drawing makes.
    void setSize(int width, int height);
    // The thread takes the snapshot over; one that it has not taken yet is dropped. Nobody
    // changes the snapshot any more; others may still read it.
    void handOver(std::shared_ptr<const ZynViewDefDataSnapshot> snapshot);

    // The last drawn picture (shares its data), copied under the lock.
    QImage picture() const;
    // Draws the last picture at `at`, or only its `parts` (painter coordinates), under the lock.
    void paint(QPainter& p, QPoint at, const QRegion& parts = {}) const;
    // The part of the picture that changed since the last call (all of it when its size did).
    QRegion takeChanged();
    GraphMapping mapping() const;
    bool hasTimeColumn() const;
    bool profileMode() const;
    // Pictures published so far, and snapshots dropped unseen (for tests).
    std::uint64_t drawingCount() const;
    std::uint64_t droppedCount() const;
    // The measurements of the snapshot that the last picture shows.
    int drawnRowCount() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::string m_rangeFormat;
    Invalidate m_invalidate;
};

}  // namespace graph
