#pragma once

#include "cloud/api/CloudCall.h"
#include "models/DeviceInfoM.h"
#include "models/DeviceListM.h"
#include "models/NetConfigM.h"
#include "models/OrderedJson.h"
#include "models/ServerNodeM.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// The measured node latencies sent with connect and reconnect: one object of
// texts per node ("regionCode", "ipv4", "latencyTime").
using LatencyInfo = QList<OrderedJson>;

// Devices, server nodes and networks ("/sdwan/m-kvm").
class DeviceService {
public:
    QCoro::Task<UntypedResponse> disconnect(QString deviceId, QString networkId);
    QCoro::Task<UntypedResponse> bindDevice(QString deviceName, QString mac, QString sn);
    QCoro::Task<BaseResponse<DeviceInfoM>> getDeviceDetail(QString id);
    QCoro::Task<UntypedResponse> modifyDevice(QString deviceName, QString id);
    QCoro::Task<BaseResponse<DeviceListM>> getBindList(bool showError, bool showLoading);
    QCoro::Task<BaseResponse<ServerNodeListM>> getServerNode();
    QCoro::Task<UntypedResponse> unbindDevice(QString id, QString mac);
    QCoro::Task<BaseResponse<NetConfigM>> connect(QString deviceId,
                                                  std::optional<LatencyInfo> latencyInfo);
    // An absent skip list (or latency list) is left out of the body; an
    // absent element of the list is sent as null.
    QCoro::Task<BaseResponse<NetConfigM>>
    reconnect(QString deviceId, std::optional<LatencyInfo> latencyInfo,
              std::optional<QList<std::optional<QString>>> skipServerNode);
    QCoro::Task<UntypedResponse> restartDevice(QString mac);
};
