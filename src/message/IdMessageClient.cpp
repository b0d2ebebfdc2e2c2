/*
 * Sends a message as the text of a data phase. Each sending method builds a short-lived stream and
 * writer, but the filter behind them stays in the client, so headers and body written by separate
 * calls form one continuous text. SendMessage starts with a new filter, and EndData must follow to
 * finish the phase.
 */
#include "message/IdMessageClient.h"

#include <utility>

#include "message/IdMessage.h"
#include "message/IdMessageWriter.h"
#include "message/IdTCPStream.h"

TIdMessageClient::~TIdMessageClient() = default;

TIdSMTPDataFilter& TIdMessageClient::DataFilter() {
    RequireHandler();
    if (!FDataFilter || FDataFilter->Handler() != IOHandler()) {
        FDataFilter = std::make_unique<TIdSMTPDataFilter>(*IOHandler());
        // The chunk settings live in the client, so a filter rebuilt for another handler gets them
        // too.
        if (FChunkSize > 0) {
            FDataFilter->SetChunking(FChunkSize, FChunkWritten);
        }
    }
    return *FDataFilter;
}

void TIdMessageClient::EndData() {
    DataFilter().Finish();
    FDataFilter.reset();
}

void TIdMessageClient::SetDataChunking(size_t chunkSize,
                                       TIdSMTPDataFilter::TChunkWritten chunkWritten) {
    FChunkSize = chunkSize;
    FChunkWritten = std::move(chunkWritten);
    // Dropping the filter makes the next one pick up the new settings. Call this between data
    // phases, since a running phase would lose its filter's state.
    FDataFilter.reset();
}

template <class Write> void TIdMessageClient::WriteThroughFilter(Write write) {
    TIdTCPStream stream(*this);
    TIdMessageWriter writer(stream, this);
    writer.SetEightBitAllowed(FEightBitAllowed);
    writer.SetUtf8Headers(FUtf8Headers);
    write(writer);
}

void TIdMessageClient::SendMessage(TIdMessage& msg, bool headersOnly) {
    FDataFilter.reset();
    if (msg.NoEncode()) {
        WriteThroughFilter(
            [&](TIdMessageWriter& writer) { writer.WriteMessage(msg, headersOnly); });
        return;
    }
    TIdMessageWriter::CheckPartHeaderValues(msg);
    SendHeaders(msg);
    if (!headersOnly) {
        SendBody(msg);
    }
}

void TIdMessageClient::SendHeaders(TIdMessage& msg) {
    WriteThroughFilter([&](TIdMessageWriter& writer) { writer.WriteHeaders(msg); });
}

void TIdMessageClient::SendBody(TIdMessage& msg) {
    WriteThroughFilter([&](TIdMessageWriter& writer) { writer.WriteBody(msg); });
}

void TIdMessageClient::WriteBodyText(TIdMessage& msg) {
    WriteThroughFilter([&](TIdMessageWriter& writer) { writer.WriteBodyText(msg); });
}
