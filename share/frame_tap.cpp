/*
 * Wraps a decoder's OnHeard hook so that each heard frame goes first to the caller's callback,
 * with the time of the latest stamp, and then to the hook it replaced. ShareLiveFrames uses this
 * to queue frames on a SidsSender.
 */
#include "share/frame_tap.h"

#include <QDateTime>
#include <memory>
#include <string>

#include "share/sids_form.h"
#include "share/sids_sender.h"

namespace veltara::share {

decoding::CaptureDecoder::Hooks TapFrames(decoding::CaptureDecoder::Hooks hooks,
                                          OnHeardFrame onFrame) {
    // The time of a stamp is worked out once for all the frames after it.
    struct Stamp {
        std::string text;
        std::optional<qint64> millisecondsUtc;
    };
    // Held in a shared_ptr so that copies of the hook share one cache; the time is parsed again
    // only when the stamp text changes, and an empty stamp gives nullopt.
    auto stamp = std::make_shared<Stamp>();
    hooks.OnHeard = [stamp, inner = std::move(hooks.OnHeard),
                     onFrame = std::move(onFrame)](const decoding::HeardFrame& frame) {
        if (frame.stampText != stamp->text) {
            stamp->text.assign(frame.stampText);
            stamp->millisecondsUtc =
                frame.stampText.empty() ? std::nullopt : ReceptionTimeOf(frame.stampText);
        }
        onFrame(frame.bytes, stamp->millisecondsUtc);
        if (inner) {
            inner(frame);
        }
    };
    return hooks;
}

decoding::CaptureDecoder::Hooks ShareLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                SidsSender& sender) {
    // sender is held by reference, so it must outlive the returned hooks.
    return TapFrames(std::move(hooks), [&sender](std::span<const std::uint8_t> ax25,
                                                 std::optional<qint64> millisecondsUtc) {
        sender.Enqueue(ax25, millisecondsUtc.value_or(QDateTime::currentMSecsSinceEpoch()));
    });
}

}  // namespace veltara::share
