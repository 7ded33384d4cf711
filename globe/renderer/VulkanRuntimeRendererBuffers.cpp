// Buffers of the runtime renderer: dedicated memory, the vector pool's
// blocks and ranges, and the GPU usage counters with their budgets.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <QVulkanDeviceFunctions>
#include <QVulkanWindow>

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr std::uint64_t kVectorBlockBytes = 2097152; // 2 MiB

} // namespace

VulkanRuntimeRenderer::VectorMemoryBlock::Allocation VulkanRuntimeRenderer::VectorMemoryBlock::allocateRange(
    std::uint64_t bytes, std::uint64_t alignment)
{
    if (bytes == 0 || alignment == 0) {
        throw std::invalid_argument("Invalid buffer range request");
    }
    for (auto free = freeRanges.begin(); free != freeRanges.end(); ++free) {
        const BufferRange range = *free;
        const std::uint64_t pad = (alignment - range.offset % alignment) % alignment;
        if (pad > range.size || bytes > range.size - pad) {
            continue;
        }
        allocatedRanges.push_back({range.offset + pad, bytes});
        freeRanges.erase(free);
        if (pad > 0) {
            freeRanges.push_back({range.offset, pad});
        }
        if (range.size - pad > bytes) {
            freeRanges.push_back({range.offset + pad + bytes, range.size - pad - bytes});
        }
        usedBytes += bytes;
        return {range.offset + pad, bytes, true};
    }
    return {};
}

void VulkanRuntimeRenderer::VectorMemoryBlock::releaseRange(const BufferRange& range)
{
    const auto held = std::find(allocatedRanges.begin(), allocatedRanges.end(), range);
    if (held == allocatedRanges.end()) {
        throw std::invalid_argument("Unknown or already released buffer range");
    }
    allocatedRanges.erase(held);
    freeRanges.push_back(range);
    usedBytes -= range.size;
    std::sort(freeRanges.begin(), freeRanges.end(),
        [](const BufferRange& a, const BufferRange& b) { return a.offset < b.offset; });
    std::vector<BufferRange> merged;
    merged.reserve(freeRanges.size());
    for (const BufferRange& free : freeRanges) {
        if (!merged.empty() && merged.back().offset + merged.back().size == free.offset) {
            merged.back().size += free.size;
        } else {
            merged.push_back(free);
        }
    }
    freeRanges = std::move(merged);
}

VulkanRuntimeRenderer::PooledRequest VulkanRuntimeRenderer::pooledRangeRequest(
    std::uint64_t bytes, std::uint64_t alignment, std::uint64_t poolAlignment)
{
    const std::uint64_t unit = std::max<std::uint64_t>({alignment, poolAlignment, 1});
    return {unit, (bytes + unit - 1) / unit * unit};
}

bool VulkanRuntimeRenderer::tryAdmit(
    GpuUsageCounter& counter, std::uint64_t bytes, std::uint64_t budgetBytes, std::uint64_t budgetCount)
{
    if (counter.bytes > budgetBytes || bytes > budgetBytes - counter.bytes || counter.count >= budgetCount) {
        return false;
    }
    counter.bytes += bytes;
    counter.count += 1;
    counter.peakBytes = std::max(counter.peakBytes, counter.bytes);
    counter.peakCount = std::max(counter.peakCount, counter.count);
    return true;
}

void VulkanRuntimeRenderer::release(GpuUsageCounter& counter, std::uint64_t bytes)
{
    counter.bytes -= bytes;
    counter.count -= 1;
}

VulkanRuntimeRenderer::Buffer VulkanRuntimeRenderer::createBuffer(
    std::uint64_t size, std::uint32_t usage, bool hostVisible, bool pooled, bool sceneBudget)
{
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    Buffer result;
    if (m_deviceFunctions == nullptr
        || m_deviceFunctions->vkCreateBuffer(m_device, &info, nullptr, &result.buffer) != VK_SUCCESS) {
        throw std::runtime_error("Vulkan buffer allocation failed.");
    }
    VkMemoryRequirements needs{};
    m_deviceFunctions->vkGetBufferMemoryRequirements(m_device, result.buffer, &needs);
    if (pooled) {
        Buffer pooledBuffer;
        try {
            pooledBuffer = createPooledBuffer(result.buffer, needs, hostVisible);
        } catch (...) {
            m_deviceFunctions->vkDestroyBuffer(m_device, result.buffer, nullptr);
            throw;
        }
        if (!pooledBuffer.block) {
            m_deviceFunctions->vkDestroyBuffer(m_device, result.buffer, nullptr); // the budget refused
        }
        return pooledBuffer;
    }
    if (sceneBudget) {
        if (!tryAdmit(m_sceneGpuUsage, needs.size, m_options.sceneGpuBudgetBytes, m_options.sceneGpuAllocationLimit)) {
            m_deviceFunctions->vkDestroyBuffer(m_device, result.buffer, nullptr);
            throw std::runtime_error("3D GPU memory budget exceeded.");
        }
        result.sceneBytes = needs.size;
    }
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = hostVisible ? m_window->hostVisibleMemoryIndex() : m_window->deviceLocalMemoryIndex();
    bool ok = m_deviceFunctions->vkAllocateMemory(m_device, &allocation, nullptr, &result.memory) == VK_SUCCESS;
    ok = ok && m_deviceFunctions->vkBindBufferMemory(m_device, result.buffer, result.memory, 0) == VK_SUCCESS;
    if (ok && hostVisible) {
        ok = m_deviceFunctions->vkMapMemory(m_device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.mapped) == VK_SUCCESS;
    }
    if (!ok) {
        destroyBuffer(result);
        throw std::runtime_error("Vulkan buffer memory allocation/mapping failed.");
    }
    return result;
}

VulkanRuntimeRenderer::Buffer VulkanRuntimeRenderer::createPooledBuffer(
    VkBuffer vkBuffer, const VkMemoryRequirements& needs, bool hostVisible)
{
    const std::uint32_t type = m_window->hostVisibleMemoryIndex();
    if (!hostVisible || (needs.memoryTypeBits & (1u << type)) == 0) {
        throw std::runtime_error("Unsupported vector memory type");
    }
    const PooledRequest request = pooledRangeRequest(needs.size, needs.alignment, m_poolAlignment);
    const std::uint64_t alignment = request.alignment;
    const std::uint64_t rounded = request.size;

    std::shared_ptr<VectorMemoryBlock> block;
    VectorMemoryBlock::Allocation range;
    for (const auto& candidate : m_vectorBlocks) {
        range = candidate->allocateRange(rounded, alignment);
        if (range.ok) {
            block = candidate;
            break;
        }
    }
    if (!block) {
        const std::uint64_t budget = m_options.vectorGpuBudgetBytes;
        const std::uint64_t left = budget - std::min(m_vectorGpuUsage.bytes, budget);
        const std::uint64_t blockBytes = std::max(rounded, std::min(kVectorBlockBytes, left));
        if (!tryAdmit(m_vectorGpuUsage, blockBytes, budget, m_options.vectorGpuAllocationLimit)) {
            return {}; // createBuffer destroys the VkBuffer
        }
        auto fresh = std::make_shared<VectorMemoryBlock>();
        fresh->size = blockBytes;
        fresh->freeRanges.push_back({0, blockBytes});
        try {
            VkMemoryAllocateInfo allocation{};
            allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            allocation.allocationSize = blockBytes;
            allocation.memoryTypeIndex = type;
            if (m_deviceFunctions->vkAllocateMemory(m_device, &allocation, nullptr, &fresh->memory) != VK_SUCCESS
                || m_deviceFunctions->vkMapMemory(m_device, fresh->memory, 0, VK_WHOLE_SIZE, 0, &fresh->mapped)
                    != VK_SUCCESS) {
                throw std::runtime_error("Vector GPU pool allocation/mapping failed");
            }
            range = fresh->allocateRange(rounded, alignment);
            if (!range.ok) {
                throw std::runtime_error("Vector GPU pool range allocation failed");
            }
        } catch (...) {
            if (fresh->mapped != nullptr) {
                m_deviceFunctions->vkUnmapMemory(m_device, fresh->memory);
            }
            if (fresh->memory != VK_NULL_HANDLE) {
                m_deviceFunctions->vkFreeMemory(m_device, fresh->memory, nullptr);
            }
            release(m_vectorGpuUsage, blockBytes);
            throw;
        }
        m_vectorBlocks.push_back(fresh);
        block = std::move(fresh);
    }

    Buffer result;
    result.buffer = vkBuffer;
    result.memory = block->memory;
    result.mapped = static_cast<char*>(block->mapped) + range.offset;
    result.block = block;
    result.rangeOffset = range.offset;
    result.rangeSize = range.size;
    if (m_deviceFunctions->vkBindBufferMemory(m_device, vkBuffer, block->memory, range.offset) != VK_SUCCESS) {
        result.buffer = VK_NULL_HANDLE; // createBuffer destroys it
        destroyBuffer(result);
        throw std::runtime_error("Vector GPU pool binding failed");
    }
    return result;
}

void VulkanRuntimeRenderer::destroyBuffer(Buffer& buffer)
{
    if (!buffer.block) {
        if (buffer.mapped != nullptr) {
            m_deviceFunctions->vkUnmapMemory(m_device, buffer.memory);
        }
        if (buffer.buffer != VK_NULL_HANDLE) {
            m_deviceFunctions->vkDestroyBuffer(m_device, buffer.buffer, nullptr);
        }
        if (buffer.memory != VK_NULL_HANDLE) {
            m_deviceFunctions->vkFreeMemory(m_device, buffer.memory, nullptr);
        }
        if (buffer.vectorBytes != 0) {
            release(m_vectorGpuUsage, buffer.vectorBytes);
        }
        if (buffer.sceneBytes != 0) {
            release(m_sceneGpuUsage, buffer.sceneBytes);
        }
        buffer = Buffer{};
        return;
    }
    if (buffer.buffer != VK_NULL_HANDLE) {
        m_deviceFunctions->vkDestroyBuffer(m_device, buffer.buffer, nullptr);
        buffer.buffer = VK_NULL_HANDLE;
    }
    const std::shared_ptr<VectorMemoryBlock> block = buffer.block;
    block->releaseRange({buffer.rangeOffset, buffer.rangeSize});
    if (block->usedBytes == 0) {
        m_deviceFunctions->vkUnmapMemory(m_device, block->memory);
        m_deviceFunctions->vkFreeMemory(m_device, block->memory, nullptr);
        block->memory = VK_NULL_HANDLE;
        block->mapped = nullptr;
        release(m_vectorGpuUsage, block->size);
        m_vectorBlocks.erase(std::remove(m_vectorBlocks.begin(), m_vectorBlocks.end(), block), m_vectorBlocks.end());
    }
    buffer = Buffer{};
}

} // namespace Vantrel3D::GlobeRuntime
