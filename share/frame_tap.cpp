#include "share/frame_tap.h"

#include <QDateTime>
#include <memory>

#include "share/sids_form.h"
#include "share/sids_sender.h"

namespace veltara::share {

decoding::CaptureDecoder::Hooks TapFrames(decoding::CaptureDecoder::Hooks hooks,
                                          HeardFrame onFrame) {
    auto stamp = std::make_shared<std::optional<qint64>>();
    auto inner = std::make_shared<decoding::CaptureDecoder::Hooks>(std::move(hooks));
    decoding::CaptureDecoder::Hooks tapped = *inner;
    tapped.OnTimeStamp = [stamp, inner](std::string_view text) {
        *stamp = ReceptionTimeOf(text);
        if (inner->OnTimeStamp) {
            inner->OnTimeStamp(text);
        }
    };
    tapped.OnFrame = [stamp, inner, onFrame = std::move(onFrame)](const decoding::FrameEvent& e) {
        using decoding::FrameOutcome;
        const auto bytes = e.frame.bytes;
        if (e.outcome == FrameOutcome::NoUtc) {
            stamp->reset();  // the decoder's current time stamp is empty now as well
        }
        const bool data = !bytes.empty() && decoding::KissType::Of(bytes[0]).IsData();
        if (e.kind != decoding::FrameKind::TimeStamp && data &&
            e.outcome != FrameOutcome::InvalidEscape && e.outcome != FrameOutcome::BadLine &&
            e.frame.length == bytes.size() && bytes.size() > 1) {
            onFrame(bytes.subspan(1), *stamp);
        }
        if (inner->OnFrame) {
            inner->OnFrame(e);
        }
    };
    return tapped;
}

decoding::CaptureDecoder::Hooks ShareLiveFrames(decoding::CaptureDecoder::Hooks hooks,
                                                SidsSender& sender) {
    return TapFrames(std::move(hooks), [&sender](std::span<const std::uint8_t> ax25,
                                                 std::optional<qint64> millisecondsUtc) {
        sender.Enqueue(ax25, millisecondsUtc.value_or(QDateTime::currentMSecsSinceEpoch()));
    });
}

}  // namespace veltara::share
